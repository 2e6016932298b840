/*
 * Chooses Qt's platform, tests the X display, reads a show hint and announces readiness. The
 * platform choice reaches the display test only through QT_QPA_PLATFORM, so it must be made first:
 * while that variable is unset the test reports no problem. The other two functions depend on
 * neither.
 */
#include "velmo/app/startup.h"

#include "platform/process/win_exec.h"
#include "platform/x11/display_connection.h"
#include "velmo/requests/console_report.h"

#include <systemd/sd-daemon.h>

#include <QByteArray>
#include <QtGlobal>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

bool UsesX11(const QByteArray& platform)
{
    // Qt allows options after a colon, so "xcb:" with anything behind it counts too, but a longer
    // name such as "xcbx" does not.
    return platform == "xcb" || platform.startsWith("xcb:");
}

}  // namespace

void ChooseX11PlatformUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

std::optional<std::string> DisplayProblem()
{
    if (!UsesX11(qgetenv("QT_QPA_PLATFORM")))
        return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "no X display: DISPLAY is not set";
    switch (ConnectToDisplay(display).failure) {
    case DisplayConnection::Failure::None:
        return std::nullopt;
    case DisplayConnection::Failure::Unreachable:
        return std::string("cannot open the X display \"") + display + "\"";
    case DisplayConnection::Failure::Silent:
        return std::string("the X display \"") + display + "\" does not answer";
    }
    return std::nullopt;
}

bool ShowHintAsksMinimised(const char* hint)
{
    if (!hint)
        return false;
    const char* end = hint + std::strlen(hint);
    UINT value = 0;
    const auto [last, error] = std::from_chars(hint, end, value);
    // The whole text must be one unsigned decimal number: "7x" stops before the end, and "-7" or
    // an empty text is an error.
    return error == std::errc() && last == end && last != hint && value == SW_SHOWMINNOACTIVE;
}

void AnnounceReady()
{
    // Unset afterwards: the announcement is made once, and nothing that Velmo
    // might start should speak for it.
    const int result = sd_notify(1, "READY=1");
    // Zero means that NOTIFY_SOCKET was not set, which is no failure; a negative result is a
    // negated errno.
    if (result < 0)
        PrintDiagnostic(std::string("could not announce readiness: ") + std::strerror(-result));
}
