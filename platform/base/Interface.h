// The base of the platform's interfaces whose objects a program may supply (file calls, the
// desktop, capture devices, a player's output): never copied, as a copy would slice, and
// destroyed through the interface.
#pragma once

class Interface {
  public:
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    virtual ~Interface() = default;

  protected:
    Interface() = default;
};
