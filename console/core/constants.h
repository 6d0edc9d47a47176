// Names, texts and numbers that several parts of the console share: the browsers' names, the
// console's title, the remembered-logon file, and the private window messages with their
// command codes, by which the console's threads tell its windows what happened. Every source
// of the console uses these instead of repeating the literals.
#pragma once

#include <cstdint>

namespace tovik {

// Browser of the main window, which shows the console's home page.
inline constexpr const char* k_main_view = "main_view";
// Hidden browser of the cache view, in which the console runs page scripts from native code.
inline constexpr const char* k_hide_view = "hide_view";
// Title of the console's windows and tip of its tray icon (UTF-8).
inline constexpr const char* k_console_title = "Vemora-控制台";
// Page shown by a page window of the message centre before its first real page.
inline constexpr const char* k_connecting_page =
    "data:text/html,<html><body><b>Connecting...</b> </body></html>";

// The remembered logon, relative to the program directory.
inline constexpr const char* k_user_data_file = "config/user.dat";

// Private window messages; the command code travels in wparam.
inline constexpr unsigned WM_LOGON_NOTIFY = 0x5221;         // to the logon window
inline constexpr unsigned WM_MAIN_COMMAND = 0x5222;         // to the main window
inline constexpr unsigned WM_CONSOLE_TRAY_NOTIFY = 0x5227;  // the tray icon's mouse messages

// Codes of WM_LOGON_NOTIFY.
inline constexpr unsigned LOGON_CONNECTED = 2124;     // first venue information of the process
inline constexpr unsigned LOGON_FAILED = 2125;        // the core server sent `failed`
inline constexpr unsigned LOGON_RESULT = 2126;        // lparam 1 success, 0 failure
inline constexpr unsigned LOGON_SERVER_STATE = 2127;  // lparam 1 connected, 0 not

// Codes of WM_MAIN_COMMAND.
inline constexpr unsigned MAIN_SHOW_RELOGIN = 2024;
inline constexpr unsigned MAIN_EXIT = 2025;
inline constexpr unsigned MAIN_SHOW = 2026;
inline constexpr unsigned MAIN_ACCOUNT_ERROR = 2128;     // the server now reports another venue
inline constexpr unsigned MAIN_CONNECTION_STATE = 2129;  // lparam 1 up, 0 down
inline constexpr unsigned MAIN_BLANK_LOADED = 2130;
inline constexpr unsigned MAIN_LOGIN_RESULT = 2131;  // lparam 1 success, 0 failure
inline constexpr unsigned MAIN_LOAD_CACHE_PAGE = 2132;
inline constexpr unsigned MAIN_USER_RELOGIN = 2133;
inline constexpr unsigned MAIN_SERVER_CHANGED = 2134;

// URL kinds: field numbers of console::url, plus 0 for the web server's base address.
inline constexpr int k_url_web_base = 0;
inline constexpr int k_url_login = 4;
inline constexpr int k_url_common_browser = 9;
inline constexpr int k_url_print = 18;
inline constexpr int k_url_blank = 21;
inline constexpr int k_url_index = 23;

// The receipt page's port on the core server's host.
inline constexpr const char* k_print_port = "14401";

}  // namespace tovik
