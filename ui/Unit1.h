#pragma once
// Unit1: the client's one window. Its layout, texts, tab order and the buttons' connections
// to the handlers are stored in Unit1.ui; the handlers hold the behaviour.

#include <QWidget>

#include <memory>

class DdeClientInstance;
class TDdeClientConv;
class TDdeClientItem;
class QLabel;
class QLineEdit;
class QPushButton;

// True only while the DDE link to the server is open as far as the client knows.
extern bool LinkOpen;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // dde: the client's DDE instance, which outlives the form.
    explicit TForm1(DdeClientInstance& dde, QWidget* parent = nullptr);
    ~TForm1() override;

    // The conversation components are created after the controls and destroyed after them,
    // so that the last close notice, at exit, finds no control to touch.
    std::unique_ptr<TDdeClientConv> DdeClientConv_Velmo;
    std::unique_ptr<TDdeClientItem> DdeClientItem_Velmo;
    // The controls, owned by the form.
    QLineEdit* Edit1;
    QLabel* Label2;
    QPushButton* Transmitting_the_position_frame;
    QPushButton* Connection_to_the_Velmo_server;
    QPushButton* Building_the_position_frame;
    QLabel* Label1;
    QPushButton* Disconnexion;

public slots:
    void Transmitting_the_position_frameClick();
    void Connection_to_the_Velmo_serverClick();
    void Building_the_position_frameClick();
    void FormActivate();
    void DdeClientConv_VelmoClose();
    void DisconnexionClick();
};

// The program's window, while main() holds it.
extern TForm1* Form1;
