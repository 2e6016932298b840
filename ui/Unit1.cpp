#include "ui/Unit1.h"

#include "frame/position_frame.h"
#include "platform/form/form_window.h"
#include "platform/form/windows1252.h"
#include "platform/form/windows1252_validator.h"
#include "ui_Unit1.h"

bool LinkOpen = false;
TForm1* Form1 = nullptr;

namespace {

// The demonstration values of the build command.
constexpr double kLatitude = -34.25;
constexpr double kLongitude = 123.45678;
constexpr char kLabel[] = "AB CD";
constexpr char kCategory[] = "A";
constexpr char kTag[] = "ACARS";

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    // The icon lives in this static library, whose resources are not registered by themselves.
    Q_INIT_RESOURCE(client_Velmo);
    UseFormFont();
    Ui::TForm1 layout;
    layout.setupUi(this);
    Edit1 = layout.Edit1;
    Label2 = layout.Label2;
    Transmitting_the_position_frame = layout.Transmitting_the_position_frame;
    Connection_to_the_Velmo_server = layout.Connection_to_the_Velmo_server;
    Building_the_position_frame = layout.Building_the_position_frame;
    Label1 = layout.Label1;
    Disconnexion = layout.Disconnexion;

    // A role, not a colour, so that the status line follows the palette.
    Label2->setBackgroundRole(QPalette::Light);
    Edit1->setValidator(new Windows1252Validator(Edit1));
    MakeFixedSingleBorder(this);
    connect(new FirstShowNotice(this), &FirstShowNotice::firstShown, this, &TForm1::FormActivate);
}

void TForm1::Transmitting_the_position_frameClick()
{
}

void TForm1::Connection_to_the_Velmo_serverClick()
{
}

void TForm1::Building_the_position_frameClick()
{
    const std::optional<std::string> frame =
        BuildPositionFrame(kLatitude, kLongitude, kLabel, kCategory, kTag);
    if (frame)
        Edit1->setText(FromWindows1252(*frame));
}

void TForm1::FormActivate()
{
    LinkOpen = false;
}

void TForm1::DdeClientConv_VelmoClose()
{
}

void TForm1::DisconnexionClick()
{
}
