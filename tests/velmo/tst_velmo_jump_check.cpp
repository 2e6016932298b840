// A target record's jump judged against where its target was: a step that a vessel or an
// aircraft of its category could make is taken, an impossible one refused with its reason until
// the third report that agrees at the new place, which is taken with the jump.

#include "velmo/targets/jump_check.h"

#include <QTest>

#include <string>

namespace {

constexpr double kHarbourLatitude = 53.17, kHarbourLongitude = 5.41;
// Where the one impossible report of a harbour's real AIS recording put a vessel: Burkina Faso.
constexpr double kAfricaLatitude = 11.185183, kAfricaLongitude = -1.185183;

const QDateTime kStart(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

TargetRecord Report(double latitude, double longitude, const std::string& category = "cargo",
                    const std::string& identity = "mmsi:319573000")
{
    TargetRecord record;
    record.identity = identity;
    record.latitude = latitude;
    record.longitude = longitude;
    record.category = category;
    return record;
}

}  // namespace

class VelmoJumpCheckTest : public QObject {
    Q_OBJECT
private slots:
    void possibleStepsAreTaken_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("northMetres");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("taken");
        // 100 kn is 51.4 m/s; 1,000 kn 514 m/s; 2 km never count.
        QTest::newRow("a vessel 50 m in 10 s") << "cargo" << 50.0 << 10 << true;
        QTest::newRow("a fix's noise, 1.5 km at once") << "tanker" << 1500.0 << 0 << true;
        QTest::newRow("a vessel 40 km in 15 min") << "high speed" << 40'000.0 << 900 << true;
        QTest::newRow("a vessel 60 km in 10 min") << "passenger" << 60'000.0 << 600 << false;
        QTest::newRow("an aircraft 300 km in 20 min") << "aircraft" << 300'000.0 << 1200 << true;
        QTest::newRow("no category, 300 km in 20 min") << "" << 300'000.0 << 1200 << true;
        QTest::newRow("a vessel of any case, 300 km in 20 min")
            << "Cargo" << 300'000.0 << 1200 << false;
        QTest::newRow("an aircraft 1,000 km in 20 min") << "aircraft" << 1e6 << 1200 << false;
    }
    void possibleStepsAreTaken()
    {
        QFETCH(QString, category);
        QFETCH(double, northMetres);
        QFETCH(int, seconds);
        QFETCH(bool, taken);
        JumpCheck check;
        const std::string kind = category.toStdString();
        QVERIFY(check.judge(Report(kHarbourLatitude, kHarbourLongitude, kind), kStart).taken);
        const JumpVerdict verdict =
            check.judge(Report(kHarbourLatitude + northMetres / 111'195, kHarbourLongitude, kind),
                        kStart.addSecs(seconds));
        QCOMPARE(verdict.taken, taken);
        QCOMPARE(verdict.reason.empty(), taken);
    }

    void anImpossibleJumpIsRefusedAndTheTargetStays()
    {
        JumpCheck check;
        QVERIFY(check.judge(Report(kHarbourLatitude, kHarbourLongitude), kStart).taken);
        const JumpVerdict jump =
            check.judge(Report(kAfricaLatitude, kAfricaLongitude), kStart.addSecs(60));
        QVERIFY(!jump.taken);
        QCOMPARE(QString::fromStdString(jump.reason),
                 "impossible jump: 4705 km from 53.17000, 5.41000 in 60 s, faster than 100 kn "
                 "(report 1 of 3 at the new place)");
        // Judged from where it stayed: back in the harbour it is taken, and the count starts
        // again.
        QVERIFY(check.judge(Report(kHarbourLatitude, kHarbourLongitude + 0.001), kStart.addSecs(70))
                    .taken);
        QVERIFY(!check.judge(Report(kAfricaLatitude, kAfricaLongitude), kStart.addSecs(80)).taken);
        QVERIFY(!check.judge(Report(kAfricaLatitude, kAfricaLongitude), kStart.addSecs(90)).taken);
    }

    void theThirdReportAtTheNewPlaceIsTaken()
    {
        JumpCheck check;
        QVERIFY(check.judge(Report(kAfricaLatitude, kAfricaLongitude), kStart).taken);
        // The first report was the wrong one: the target is taken where it reports from then on.
        for (int report = 1; report < kReportsToTakeAJump; ++report) {
            const JumpVerdict verdict =
                check.judge(Report(kHarbourLatitude, kHarbourLongitude + report * 1e-4),
                            kStart.addSecs(10 * report));
            QVERIFY(!verdict.taken);
            QVERIFY(verdict.reason.find("(report " + std::to_string(report) + " of 3")
                    != std::string::npos);
        }
        const JumpVerdict third =
            check.judge(Report(kHarbourLatitude, kHarbourLongitude + 3e-4), kStart.addSecs(30));
        QVERIFY(third.taken);
        QCOMPARE(QString::fromStdString(third.reason),
                 "jump of 4705 km from 11.18518, -1.18518 taken after 3 reports at the new place");
        const JumpVerdict next =
            check.judge(Report(kHarbourLatitude, kHarbourLongitude + 4e-4), kStart.addSecs(40));
        QVERIFY(next.taken);
        QVERIFY(next.reason.empty());
    }

    // Reports that do not agree with one another start the count again.
    void onlyReportsThatAgreeAreCounted()
    {
        JumpCheck check;
        QVERIFY(check.judge(Report(kHarbourLatitude, kHarbourLongitude), kStart).taken);
        QVERIFY(!check.judge(Report(kAfricaLatitude, kAfricaLongitude), kStart.addSecs(10)).taken);
        QVERIFY(!check.judge(Report(-33.9, 18.4), kStart.addSecs(20)).taken);
        QVERIFY(!check.judge(Report(-33.9, 18.4), kStart.addSecs(30)).taken);
        QVERIFY(check.judge(Report(-33.9, 18.4), kStart.addSecs(40)).taken);
    }

    // The fixes' own times count when they are further apart than the receipts: a recording
    // replayed fast.
    void theLongerOfTheTwoTimesCounts()
    {
        JumpCheck check;
        TargetRecord first = Report(kHarbourLatitude, kHarbourLongitude);
        first.fixTime = kStart;
        QVERIFY(check.judge(first, kStart).taken);
        TargetRecord later = Report(kHarbourLatitude + 1.5, kHarbourLongitude);  // 167 km
        later.fixTime = kStart.addSecs(3600);
        QVERIFY(check.judge(later, kStart.addSecs(1)).taken);
        TargetRecord again = Report(kHarbourLatitude + 3, kHarbourLongitude);
        again.fixTime = kStart.addSecs(3601);
        QVERIFY(!check.judge(again, kStart.addSecs(2)).taken);
    }

    // Identities are judged apart, and the longest silent is forgotten beyond the bound.
    void eachIdentityApartWithinTheBound()
    {
        JumpCheck check;
        QVERIFY(
            check.judge(Report(kHarbourLatitude, kHarbourLongitude, "cargo", "a"), kStart).taken);
        QVERIFY(check.judge(Report(kAfricaLatitude, kAfricaLongitude, "cargo", "b"), kStart).taken);
        QVERIFY(
            !check.judge(Report(kAfricaLatitude, kAfricaLongitude, "cargo", "a"), kStart).taken);
        for (std::size_t i = 0; i < kMaxJudgedTargets; ++i)
            check.judge(Report(0, 0, "cargo", "other " + std::to_string(i)), kStart);
        QCOMPARE(check.size(), kMaxJudgedTargets);
        QVERIFY(check.judge(Report(kAfricaLatitude, kAfricaLongitude, "cargo", "a"), kStart).taken);
    }
};

QTEST_APPLESS_MAIN(VelmoJumpCheckTest)
#include "tst_velmo_jump_check.moc"
