// How often a unit of the package has been initialised less how often it has been finalised,
// with the unit's three entry points over it.
#pragma once

class UnitState {
  public:
    void Initialize() { ++count_; }
    void Finalize() { --count_; }
    int Count() const { return count_; }

  private:
    int count_ = 0;
};

// Defines UnitInitialization, UnitFinalization and InitCount of the unit whose namespace it
// stands in, over a counter of its own. (A macro: the three are the unit's free functions.)
#define DEFINE_UNIT_COUNTER()                                                                      \
    namespace {                                                                                    \
    UnitState unitState;                                                                           \
    }                                                                                              \
    void UnitInitialization() {                                                                    \
        unitState.Initialize();                                                                    \
    }                                                                                              \
    void UnitFinalization() {                                                                      \
        unitState.Finalize();                                                                      \
    }                                                                                              \
    int InitCount() {                                                                              \
        return unitState.Count();                                                                  \
    }
