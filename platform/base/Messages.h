// Message windows: hidden receivers of posted messages, delivered by the UI thread's loop.
#pragma once

#include <cstdint>
#include <functional>

struct TMessage {
    unsigned Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

struct MessageWindow;
using HWND = MessageWindow*;
using TWndMethod = std::function<void(TMessage&)>;

constexpr unsigned WM_USER = 0x400;

HWND AllocateHWnd(TWndMethod method);
// Removes the window; messages still queued for it are dropped with it.
void DeallocateHWnd(HWND window);
// Safe from any thread; false when the window no longer exists.
bool PostMessageA(HWND window, unsigned msg, uintptr_t wParam, intptr_t lParam);
