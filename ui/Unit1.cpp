#include "ui/Unit1.h"

#include "frame/position_frame.h"
#include "link/frame_transmission.h"
#include "link/link_view.h"
#include "link/server_link.h"
#include "platform/conv/dde_client_conv.h"
#include "platform/form/error_box.h"
#include "platform/form/form_window.h"
#include "platform/form/windows1252_field.h"
#include "platform/text/windows1252.h"
#include "platform/x11/find_window.h"
#include "ui/Unit1_components.h"
#include "ui_Unit1.h"

#include "client_Velmo.xpm"

bool LinkOpen = false;
TForm1* Form1 = nullptr;

namespace {

// The demonstration values of the build command.
constexpr double kLatitude = -34.25;
constexpr double kLongitude = 123.45678;
constexpr char kLabel[] = "AB CD";
constexpr char kCategory[] = "A";
constexpr char kTag[] = "ACARS";

bool ServerWindowExists(const char* title)
{
    return FindWindowA(nullptr, title) != 0;
}

// The window's side of the server link. Once the controls are gone, at exit,
// their texts go nowhere.
class FormLinkView final : public LinkView {
public:
    explicit FormLinkView(TForm1& form) : m_form(form) { }

    void setStatusLine(std::string_view text) override
    {
        if (m_form.Label2)
            m_form.Label2->setText(FromWindows1252(text));
    }
    void setResultLine(std::string_view text) override
    {
        if (m_form.Label1)
            m_form.Label1->setText(FromWindows1252(text));
    }
    void showErrorBox(std::string_view text) override
    {
        ::ShowErrorBox(&m_form, FromWindows1252(text));
    }

private:
    TForm1& m_form;
};

}  // namespace

TForm1::TForm1(DdeClientInstance& dde, QWidget* parent) : QWidget(parent)
{
    UseFormFont();
    Ui::TForm1 layout;
    layout.setupUi(this);
    // Compiled in: an icon read from a file would have Qt load every image plugin at start-up.
    setWindowIcon(QPixmap(client_Velmo));
    Edit1 = layout.Edit1;
    Label2 = layout.Label2;
    Transmitting_the_position_frame = layout.Transmitting_the_position_frame;
    Connection_to_the_Velmo_server = layout.Connection_to_the_Velmo_server;
    Building_the_position_frame = layout.Building_the_position_frame;
    Label1 = layout.Label1;
    Disconnexion = layout.Disconnexion;

    // A role, not a colour, so that the status line follows the palette.
    Label2->setBackgroundRole(QPalette::Light);
    new Windows1252Field(Edit1);
    MakeFixedSingleBorder(this);
    connect(new FirstShowNotice(this), &FirstShowNotice::firstShown, this, &TForm1::FormActivate);

    DdeClientConv_Velmo = std::make_unique<TDdeClientConv>(dde, kDdeClientConv_VelmoSettings);
    DdeClientConv_Velmo->OnClose = [this] { DdeClientConv_VelmoClose(); };
    DdeClientItem_Velmo = std::make_unique<TDdeClientItem>(*DdeClientConv_Velmo);
}

TForm1::~TForm1()
{
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete control;
    Edit1 = nullptr;
    Label2 = nullptr;
    Transmitting_the_position_frame = nullptr;
    Connection_to_the_Velmo_server = nullptr;
    Building_the_position_frame = nullptr;
    Label1 = nullptr;
    Disconnexion = nullptr;
    // The components go now, while the form is whole: an open conversation ends
    // and its close notice runs.
    DdeClientItem_Velmo.reset();
    DdeClientConv_Velmo.reset();
}

void TForm1::Transmitting_the_position_frameClick()
{
    // The field holds only text that converts as it stands (Windows1252Field): nothing is sent
    // changed, and no text is taken for an empty field.
    const std::string text = ToWindows1252(Edit1->text()).value_or(std::string());
    FormLinkView view(*this);
    TransmitFrame(text, LinkOpen, *DdeClientConv_Velmo, view);
}

void TForm1::Connection_to_the_Velmo_serverClick()
{
    FormLinkView view(*this);
    ConnectToServer(*DdeClientConv_Velmo, ServerWindowExists, LinkOpen, view);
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
    FormLinkView view(*this);
    ConversationEnded(LinkOpen, view);
}

void TForm1::DisconnexionClick()
{
    FormLinkView view(*this);
    DisconnectFromServer(*DdeClientConv_Velmo, LinkOpen, view);
}
