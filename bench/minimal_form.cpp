// The start-up baseline: a plain Qt Widgets window with the client's seven controls, their
// geometry and their texts, and nothing else (no font of its own, no DDE, no resources).

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Minimal form");
    window.setGeometry(232, 158, 258, 129);
    window.setFixedSize(258, 129);

    (new QPushButton("Connection to the Velmo server", &window))->setGeometry(2, 0, 167, 19);
    (new QPushButton("Disconnection", &window))->setGeometry(178, 0, 79, 19);
    (new QLabel("DDE link closed with the Velmo server", &window))->setGeometry(2, 19, 255, 18);
    (new QPushButton("Build the position frame and display it", &window))
        ->setGeometry(2, 53, 256, 19);
    auto* frameField = new QLineEdit(&window);
    frameField->setGeometry(2, 71, 256, 21);
    frameField->setMaxLength(255);
    (new QPushButton("Transmit the position frame to the Velmo server", &window))
        ->setGeometry(2, 93, 256, 19);
    (new QLabel(&window))->setGeometry(2, 112, 224, 13);

    window.show();
    return application.exec();
}
