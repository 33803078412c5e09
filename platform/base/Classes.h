// Persistent objects, components with ownership and free notification, string lists, the
// component palette.
#pragma once

#include "System.h"

#include <functional>
#include <string>
#include <vector>

class TPersistent : public TObject {
  public:
    // Copies from Source; the base class copies nothing.
    virtual void Assign(TPersistent* Source);
    std::string ClassName() const override { return "TPersistent"; }
};

enum TComponentStateFlag : unsigned {
    csLoading = 1,
    csReading = 2,
    csDesigning = 16,
    csDestroying = 8
};
using TComponentState = unsigned;

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
  public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }

    std::string Name;
    TComponentState ComponentState = 0;

    // Asks to be told (through Notification) when AComponent is destroyed.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);
    virtual void Notification(TComponent* AComponent, TOperation Operation);

    // Stored-form loading: the loading flag is set while properties are assigned, then Loaded.
    void BeginLoading() { ComponentState |= csLoading | csReading; }
    virtual void Loaded() { ComponentState &= ~(csLoading | csReading); }

    std::string ClassName() const override { return "TComponent"; }

  private:
    void InsertComponent(TComponent* child);
    void RemoveComponent(TComponent* child);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
};

// Creates a component that its owner frees with itself. Freeing it earlier (FreeComponent) takes
// it out of the owner's list first, so it is freed once either way.
template <class T> T* NewComponent(TComponent* owner) {
    return new T(owner); // NOLINT(cppcoreguidelines-owning-memory): the owner holds it
}
// Frees a component before its owner does and clears the pointer; nothing when it is null.
template <class T> void FreeComponent(T*& component) {
    delete component; // NOLINT(cppcoreguidelines-owning-memory): leaves the owner's list
    component = nullptr;
}

// Creates a component as if loaded from a stored form: loading flag set, Assign run, then Loaded.
template <class T, class Assign> T* LoadComponent(TComponent* owner, Assign assign) {
    T* component = new T(owner); // NOLINT(cppcoreguidelines-owning-memory): owner deletes it
    component->BeginLoading();
    assign(*component);
    component->Loaded();
    return component;
}

class TStrings {
  public:
    int Add(const std::string& s) {
        items_.push_back(s);
        if (OnChange) OnChange();
        return Count() - 1;
    }
    void Clear() {
        items_.clear();
        if (OnChange) OnChange();
    }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    std::string Text() const;
    std::function<void()> OnChange;

  private:
    std::vector<std::string> items_;
};

// The component palette: pages and the classes registered on them.
struct TPaletteEntry {
    std::string Page;
    std::string ClassName;
};
using TComponentClass = std::string;
void RegisterComponents(const std::string& Page, const TComponentClass* Classes, int HighIndex);
const std::vector<TPaletteEntry>& RegisteredComponents();
void ClearRegisteredComponents();
