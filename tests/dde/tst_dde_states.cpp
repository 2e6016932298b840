// The states of a conversation: every event from every state, the refused ones included.

#include <optional>

#include <QTest>

#include "dde/core/dde_conversation.h"

using dde::ConversationEvent;
using dde::ConversationState;

class TestDdeStates : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with transition() by the _data suffix: it runs first, then transition()
    // runs once for each row.
    void transition_data();
    void transition();
};

namespace {

using State = ConversationState;
using Event = ConversationEvent;

// One cell of the state table: the event is applied to a conversation in the from state, and the
// result is compared with to.
struct Transition {
    const char* name;
    State from;
    Event event;
    // An event that is accepted but changes nothing names its own state here, as disable does when
    // blocked; that differs from a refusal.
    std::optional<State> to;  // nothing: refused
};

// Five states by seven events make 35 rows, one for each pair, so a new state or event needs its
// own rows. The three states before ending accept every event, and each event leads to the same
// state from all three. Ending accepts only Retired, and ended accepts nothing. For example,
// enable one takes blocked to block after next, and delivered one then takes it back to blocked,
// so a single delivery got through.
constexpr Transition kTransitions[] = {
    {"connected, enable all", State::Connected, Event::EnableAll, State::Connected},
    {"connected, enable one", State::Connected, Event::EnableOne, State::BlockAfterNext},
    {"connected, disable", State::Connected, Event::Disable, State::Blocked},
    {"connected, callback blocks", State::Connected, Event::CallbackBlocked, State::Blocked},
    // EC_ENABLEALL inside the one delivery that EC_ENABLEONE let through does not outlast it.
    {"connected, delivered one", State::Connected, Event::DeliveredOne, State::Blocked},
    {"connected, partner ends", State::Connected, Event::PartnerEnded, State::Ending},
    {"connected, retired", State::Connected, Event::Retired, State::Ended},

    {"block after next, enable all", State::BlockAfterNext, Event::EnableAll, State::Connected},
    {"block after next, enable one", State::BlockAfterNext, Event::EnableOne,
     State::BlockAfterNext},
    {"block after next, disable", State::BlockAfterNext, Event::Disable, State::Blocked},
    {"block after next, callback blocks", State::BlockAfterNext, Event::CallbackBlocked,
     State::Blocked},
    {"block after next, delivered one", State::BlockAfterNext, Event::DeliveredOne, State::Blocked},
    {"block after next, partner ends", State::BlockAfterNext, Event::PartnerEnded, State::Ending},
    {"block after next, retired", State::BlockAfterNext, Event::Retired, State::Ended},

    {"blocked, enable all", State::Blocked, Event::EnableAll, State::Connected},
    {"blocked, enable one", State::Blocked, Event::EnableOne, State::BlockAfterNext},
    {"blocked, disable", State::Blocked, Event::Disable, State::Blocked},
    {"blocked, callback blocks", State::Blocked, Event::CallbackBlocked, State::Blocked},
    {"blocked, delivered one", State::Blocked, Event::DeliveredOne, State::Blocked},
    {"blocked, partner ends", State::Blocked, Event::PartnerEnded, State::Ending},
    {"blocked, retired", State::Blocked, Event::Retired, State::Ended},

    {"ending, enable all: refused", State::Ending, Event::EnableAll, std::nullopt},
    {"ending, enable one: refused", State::Ending, Event::EnableOne, std::nullopt},
    {"ending, disable: refused", State::Ending, Event::Disable, std::nullopt},
    {"ending, callback blocks: refused", State::Ending, Event::CallbackBlocked, std::nullopt},
    {"ending, delivered one: refused", State::Ending, Event::DeliveredOne, std::nullopt},
    {"ending, partner ends: refused", State::Ending, Event::PartnerEnded, std::nullopt},
    {"ending, retired", State::Ending, Event::Retired, State::Ended},

    {"ended, enable all: refused", State::Ended, Event::EnableAll, std::nullopt},
    {"ended, enable one: refused", State::Ended, Event::EnableOne, std::nullopt},
    {"ended, disable: refused", State::Ended, Event::Disable, std::nullopt},
    {"ended, callback blocks: refused", State::Ended, Event::CallbackBlocked, std::nullopt},
    {"ended, delivered one: refused", State::Ended, Event::DeliveredOne, std::nullopt},
    {"ended, partner ends: refused", State::Ended, Event::PartnerEnded, std::nullopt},
    {"ended, retired again: refused", State::Ended, Event::Retired, std::nullopt},
};

// -1: refused.
int Encoded(std::optional<State> state)
{
    // The refusal stays distinct only while no state has the value -1.
    return state ? int(*state) : -1;
}

}  // namespace

void TestDdeStates::transition_data()
{
    // The columns are plain ints, a type that Qt Test can already store and print, so the enums
    // need no metatype declaration; a mismatch therefore shows as numbers.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("expected");
    for (const Transition& row : kTransitions)
        QTest::newRow(row.name) << int(row.from) << int(row.event) << Encoded(row.to);
}

void TestDdeStates::transition()
{
    // The names fetched here must match the column names, and the type must be the int they were
    // added with.
    QFETCH(int, from);
    QFETCH(int, event);
    QFETCH(int, expected);
    // Both sides go through Encoded, so a refusal is compared like any other result: ending with
    // enable all must give -1, while ending with retired must give the number of ended.
    QCOMPARE(Encoded(dde::NextState(State(from), Event(event))), expected);
}

// No application object is created, since the test only calls a function on values and needs
// neither an event loop nor a bus.
QTEST_APPLESS_MAIN(TestDdeStates)
#include "tst_dde_states.moc"
