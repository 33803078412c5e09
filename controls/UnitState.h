// How often a unit of the package has been initialised less how often it has been finalised.
#pragma once

class UnitState {
  public:
    void Initialize() { ++count_; }
    void Finalize() { --count_; }
    int Count() const { return count_; }

  private:
    int count_ = 0;
};
