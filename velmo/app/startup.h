#pragma once
// What Velmo settles before and right after its window appears.

#include <optional>
#include <string>

// Clients find Velmo's window by its title on the X display: unless a platform
// was chosen (offscreen in tests), Qt's is X11.
void ChooseX11PlatformUnlessSet();

// Why Qt's X11 platform could not start, checked before Qt would abort on it;
// nothing when the display answers or another platform was chosen.
std::optional<std::string> DisplayProblem();

// Whether the show hint that a starter passed in the environment asks for a
// window that starts minimised without taking the focus.
bool ShowHintAsksMinimised(const char* hint);

// READY=1 to the starter's NOTIFY_SOCKET, when there is one.
void AnnounceReady();
