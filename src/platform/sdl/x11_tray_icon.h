// A notification-area icon on an X desktop: docked into whatever system tray the desktop runs (the
// freedesktop system-tray protocol over XEmbed), drawn by us, with its clicks read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kavrin::platform {

class X11TrayIcon {
public:
    X11TrayIcon();
    ~X11TrayIcon();
    X11TrayIcon(const X11TrayIcon&) = delete;
    X11TrayIcon& operator=(const X11TrayIcon&) = delete;

    // Docks the icon with its tip as the window's name; false when the desktop runs no system tray.
    bool Show(const std::string& tipUtf8);
    // Takes the clicks since the last call as TrayAction values.
    void Poll(std::vector<int>& actions);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kavrin::platform
