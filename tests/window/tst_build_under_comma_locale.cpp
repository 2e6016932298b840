// The build command under a locale whose decimal point is a comma still writes ".".
// Run with LC_ALL=de_DE.UTF-8: the application object then takes the C library's locale.
// Where that locale is missing every case would skip: the program says so and ends
// with 77, which CTest shows as skipped.

#include "platform/conv/dde_client_conv.h"
#include "ui/Unit1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kAllSkipped = 77;

}  // namespace

class TestBuildUnderCommaLocale : public QObject {
    Q_OBJECT
private slots:
    void frameKeepsItsDecimalPoints();
};

void TestBuildUnderCommaLocale::frameKeepsItsDecimalPoints()
{
    QCOMPARE(qgetenv("LC_ALL"), QByteArray("de_DE.UTF-8"));
    QCOMPARE(std::localeconv()->decimal_point, ",");
    DdeClientInstance dde;
    TForm1 form(dde);
    form.show();
    QTest::mouseClick(form.Building_the_position_frame, Qt::LeftButton);
    QCOMPARE(form.Edit1->text(), QString("0 -34.25000 123.45678 AB_CD A ACARS 5D"));
}

int main(int argc, char* argv[])
{
    if (std::setlocale(LC_ALL, "") == nullptr
        || std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
        std::puts("SKIP: de_DE.UTF-8 is not installed here "
                  "(scripts/setup generates it when run as root)");
        return kAllSkipped;
    }
    QApplication application(argc, argv);
    TestBuildUnderCommaLocale test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_build_under_comma_locale.moc"
