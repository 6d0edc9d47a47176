// Driving real windows as an operator would: xdotool for the pointer and the keyboard on the
// display of the test (a private X server of its own), and the GLib loop of the test's UI
// thread pumped while waiting.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace console_program_test {

// Runs a shell command and returns its standard output.
std::string run(const std::string& command);
// xdotool with the arguments (a shell word list); waits until it is done.
void xdotool(const std::string& arguments);
// Types a text (UTF-8) into the window that has the keyboard focus.
void type_text(const std::string& text);
// A left click at a screen point.
void click_at(int x, int y);

// Runs the UI thread's loop until done() holds or the bound passes; whether it held.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(20));
void pump_for(std::chrono::milliseconds span);

}  // namespace console_program_test
