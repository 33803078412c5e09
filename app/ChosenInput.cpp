// The chosen input: its list's items and its two settings, the input's id and its name.
#include "ChosenInput.h"

#include <algorithm>

namespace {
// The id alone decides which input is chosen; the name only gives the list a text while that input
// is absent.
const char* const kIdKey = "input.id";
const char* const kNameKey = "input.name";
} // namespace

ChosenInput::ChosenInput(TSettings settings) : settings_(std::move(settings)) {
    std::optional<std::string> id = settings_.Read(kIdKey);
    if (!id || id->empty()) return;
    // An id stored without a name is shown as its own name.
    input_ = {*id, settings_.Read(kNameKey).value_or(*id)};
}

ChosenInput::Items ChosenInput::List(const std::optional<std::vector<SoundInput>>& listed) {
    Items items;
    // Grows in step with items.Texts, so that Choose can look an item up by its index.
    itemInputs_.assign(1, SoundInput{});
    items.Texts.emplace_back(kSystemDefault);
    for (const SoundInput& input : listed.value_or(std::vector<SoundInput>{})) {
        if (input.Id == input_.Id) items.Chosen = int(items.Texts.size());
        itemInputs_.emplace_back(input);
        items.Texts.push_back(input.Name);
    }
    // Listed inputs start at item 1, so 0 here means no match: with two listed, the absent choice
    // becomes item 3.
    if (!IsDefault() && items.Chosen == 0) {
        items.Chosen = int(items.Texts.size());
        itemInputs_.emplace_back(input_);
        items.Texts.push_back(listed ? input_.Name + " (not connected)" : input_.Name);
    }
    if (items.Texts.size() == 1 && listed) {
        // The nullopt makes Choose refuse this item.
        itemInputs_.emplace_back(std::nullopt);
        items.Texts.emplace_back(kNoInputs);
    }
    return items;
}

bool ChosenInput::Choose(int item) {
    // Before the first List the vector is empty, so every item is refused.
    if (item < 0 || size_t(item) >= itemInputs_.size() || !itemInputs_[size_t(item)]) return false;
    input_ = *itemInputs_[size_t(item)];
    settings_.Write(kIdKey, input_.Id);
    // A name left from an earlier choice does no harm: the constructor returns on an empty id
    // before reading it.
    if (!IsDefault()) settings_.Write(kNameKey, input_.Name);
    return true;
}

bool ChosenInput::AmongListed(const std::vector<SoundInput>& listed) const {
    return IsDefault() || std::any_of(listed.begin(), listed.end(),
                                      [this](const SoundInput& i) { return i.Id == input_.Id; });
}
