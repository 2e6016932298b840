"""What client_Velmo shows, as the demonstration and the tests look for it on the screen and
through AT-SPI: its window title, the texts of its buttons and status line, and the frame
that the build button makes of the window's values."""

CLIENT_TITLE = "DDE Velmo client DDE demonstration"
FRAME = "0 -34.25000 123.45678 AB_CD A ACARS 5D"

CONNECT = "Connection to the Velmo server"
DISCONNECT = "Disconnection"
BUILD = "Build the position frame and display it"
TRANSMIT = "Transmit the position frame to the Velmo server"

OPEN = "DDE link open with the Velmo server"
CLOSED = "DDE link closed with the Velmo server"
MISSING = "First manually start Velmo.exe!"
SUCCESS = "Success to transmit the frame"
NO_FRAME = "No frame to send"
