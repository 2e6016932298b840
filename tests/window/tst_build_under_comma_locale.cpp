// The build command under a locale whose decimal point is a comma still writes ".".
// Run with LC_ALL=de_DE.UTF-8: the application object then takes the C library's locale.

#include "platform/conv/dde_client_conv.h"
#include "ui/Unit1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <clocale>
#include <cstring>

class TestBuildUnderCommaLocale : public QObject {
    Q_OBJECT
private slots:
    void frameKeepsItsDecimalPoints();
};

void TestBuildUnderCommaLocale::frameKeepsItsDecimalPoints()
{
    QCOMPARE(qgetenv("LC_ALL"), QByteArray("de_DE.UTF-8"));
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0)
        QSKIP("de_DE.UTF-8 is not installed here (scripts/setup generates it when run as root)");

    DdeClientInstance dde;
    TForm1 form(dde);
    form.show();
    QTest::mouseClick(form.Building_the_position_frame, Qt::LeftButton);
    QCOMPARE(form.Edit1->text(), QString("0 -34.25000 123.45678 AB_CD A ACARS 5D"));
}

QTEST_MAIN(TestBuildUnderCommaLocale)
#include "tst_build_under_comma_locale.moc"
