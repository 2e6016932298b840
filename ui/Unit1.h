#pragma once
// Unit1: the client's one window. Its layout, texts, tab order and the buttons' connections
// to the handlers are stored in Unit1.ui; the handlers hold the behaviour.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// True only while the DDE link to the server is open as far as the client knows.
extern bool LinkOpen;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // The controls, owned by the form. Its non-visual components are created after them:
    // children go in the order they came, so those outlive every control.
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
