"""Tells the programs on one session bus where the accessibility bus of another is:
serves org.a11y.Bus (GetAddress) and org.a11y.Status (enabled) on the bus at argv[1],
pointing at the address argv[2], until that bus goes. Prints "ready" once it owns the name."""

import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.a11y.Bus"><method name="GetAddress"><arg type="s" direction="out"/></method></interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="read"/>
    <property name="ScreenReaderEnabled" type="b" access="read"/>
  </interface>
</node>"""


def main():
    bus_address, accessibility_address = sys.argv[1], sys.argv[2]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    connection = Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)
    loop = GLib.MainLoop()
    connection.connect("closed", lambda *_: loop.quit())
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)

    def on_call(_connection, _sender, _path, _interface, _method, _parameters, invocation):
        invocation.return_value(GLib.Variant("(s)", (accessibility_address,)))

    def on_property(*_):
        return GLib.Variant("b", True)

    connection.register_object("/org/a11y/bus", node.interfaces[0], on_call, None, None)
    connection.register_object("/org/a11y/bus", node.interfaces[1], None, on_property, None)
    connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", GLib.Variant("(su)", ("org.a11y.Bus", 4)), None,
                         Gio.DBusCallFlags.NONE, -1, None)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
