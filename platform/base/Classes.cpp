// Component ownership and free notification.
#include "Classes.h"

#include <algorithm>

// Keeps components in an ownership tree, where destroying an owner deletes what it owns, and links
// unrelated components so that each hears of the other's end. It also joins string lists into text
// and holds one process-wide list of registered component classes.
void TPersistent::Assign(TPersistent*) {}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    ComponentState |= csDestroying;
    // Walks a copy, because a Notification handler may change freeNotifies_ during the loop.
    for (TComponent* other : std::vector<TComponent*>(freeNotifies_)) {
        other->Notification(this, opRemove);
        std::erase(other->freeNotifies_, this);
    }
    freeNotifies_.clear();
    // Owned components go last created first.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        // Detaching first clears the child's owner_, so its destructor does not call back here,
        // and shortens the list so the loop ends.
        RemoveComponent(child);
        delete child; // NOLINT(cppcoreguidelines-owning-memory): a component owns its components
    }
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* child) {
    child->owner_ = this;
    components_.push_back(child);
}

void TComponent::RemoveComponent(TComponent* child) {
    std::erase(components_, child);
    child->owner_ = nullptr;
    Notification(child, opRemove);
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end())
        freeNotifies_.push_back(AComponent);
    // The link is kept on both sides, once each, so whichever component dies first can tell the
    // other and unlink itself.
    if (std::find(AComponent->freeNotifies_.begin(), AComponent->freeNotifies_.end(), this) ==
        AComponent->freeNotifies_.end())
        AComponent->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    std::erase(freeNotifies_, AComponent);
    std::erase(AComponent->freeNotifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

std::string TStrings::Text() const {
    std::string text;
    // The last line gets its newline too: "a" and "b" give "a\nb\n".
    for (const auto& line : items_)
        text += line + "\n";
    return text;
}

namespace {
std::vector<TPaletteEntry>& Palette() {
    // Built at the first call, so registering during static initialization works in any order.
    static std::vector<TPaletteEntry> palette;
    return palette;
}
} // namespace

void RegisterComponents(const std::string& Page, const TComponentClass* Classes, int HighIndex) {
    // HighIndex is the last index, not a count: 2 adds three classes, -1 none.
    for (int i = 0; i <= HighIndex; ++i)
        Palette().push_back({Page, Classes[i]});
}

const std::vector<TPaletteEntry>& RegisteredComponents() {
    return Palette();
}
void ClearRegisteredComponents() {
    Palette().clear();
}
