// A server that ends, comes back, or stops in the middle: nothing is lost, nothing given twice.
#include <gmock/gmock.h>
#include <signal.h>

#include "host/line/Assignment.h"
#include "host/line/PostgresDatabase.h"
#include "host/line/RecordStore.h"
#include "host/line/Schema.h"
#include "host/line/Upload.h"
#include "tests/host/line/Databases.h"
#include "tests/host/line/PostgresServer.h"

namespace flash::host::line {
namespace {

using namespace test;
using testing::HasSubstr;
using namespace std::chrono_literals;

class ServerInTrouble : public testing::Test {
protected:
    ServerInTrouble() {
        MigrateSchema(*database);
        const AddressRange range[] = {{PoolKind::Ieee, 0x0200'0000'0000'0001, 0x0200'0000'0000'0009}};
        Pool(*database).Add(range);
    }

    Record GoodRecord(const std::string& run) const {
        return {.run = run, .chip = Chip(1).identity.Text(), .station = "here", .isGood = true};
    }

    AddressState StateOfFirst() { return Pool(*database).Find(PoolKind::Ieee, Ieee(1))->state; }

    PostgresServer& server = TheServer();
    TemporaryFolder folder;
    // Two seconds are the least that the library waits for a connection.
    std::unique_ptr<Database> database = OpenPostgres(server.NewDatabase() + "&connect_timeout=2", 300ms);
    Journal journal{folder / "journal"};
    const LeaseRequest request{{PoolKind::Ieee}};
};

TEST_F(ServerInTrouble, AStationThatLosesItFinishesItsChipAndCatchesUp) {
    Assignment assignment(*database, journal, {"run1", "here", ""});
    const Addresses addresses = assignment.Lease(Chip(1), request);
    server.Stop(SIGQUIT);

    const std::optional<std::string> lost = assignment.Finish(GoodRecord("run1"), addresses);
    EXPECT_THAT(lost.value_or("nothing"), HasSubstr("postgresql:///"));
    EXPECT_THROW(Assignment(*database, journal, {"run2", "here", ""}).Lease(Chip(2), request), DatabaseLost);

    server.Start();
    EXPECT_EQ(StateOfFirst(), AddressState::Leased);
    CatchUp(*database, std::chrono::system_clock::now, journal);
    EXPECT_EQ(StateOfFirst(), AddressState::Confirmed);
    EXPECT_TRUE(RecordStore(*database).Has("run1"));
    EXPECT_EQ(Assignment(*database, journal, {"run3", "here", ""}).Lease(Chip(2), request).at(PoolKind::Ieee), Ieee(2));
}

TEST_F(ServerInTrouble, AConnectionThatWasLostMeanwhileIsMadeAnew) {
    Assignment assignment(*database, journal, {"run1", "here", ""});
    const Addresses addresses = assignment.Lease(Chip(1), request);
    server.Stop(SIGQUIT);
    server.Start();

    EXPECT_EQ(assignment.Finish(GoodRecord("run1"), addresses), std::nullopt);
    EXPECT_EQ(StateOfFirst(), AddressState::Confirmed);
}

TEST_F(ServerInTrouble, OneThatStopsAnsweringEndsInATextAndIsForgiven) {
    Assignment assignment(*database, journal, {"run1", "here", ""});
    const Addresses addresses = assignment.Lease(Chip(1), request);
    server.Signal(SIGSTOP);

    const std::optional<std::string> lost = assignment.Finish(GoodRecord("run1"), addresses);
    server.Signal(SIGCONT);

    EXPECT_TRUE(lost.has_value());
    CatchUp(*database, std::chrono::system_clock::now, journal);
    EXPECT_EQ(StateOfFirst(), AddressState::Confirmed);
    EXPECT_EQ(RecordStore(*database).Count(), 1);
}

TEST_F(ServerInTrouble, ALeaseThatIsCutOffIsTheChipsTheNextTime) {
    Pool pool(*database);
    database->Begin();
    server.Signal(SIGSTOP);
    EXPECT_THROW(database->Run("SELECT 1"), DatabaseLost);
    database->Rollback();
    server.Signal(SIGCONT);

    EXPECT_EQ(pool.Lease(Chip(1), {"run", "here", ""}, request).at(PoolKind::Ieee), Ieee(1));
}

TEST(OpenPostgres, TellsNoPassword) {
    EXPECT_EQ(WithoutPassword("postgresql://ada:secret@host:5432/line"), "postgresql://ada@host:5432/line");
    EXPECT_EQ(WithoutPassword("postgresql://host/line?user=ada&password=secret&sslmode=require"),
              "postgresql://host/line?user=ada&sslmode=require");
    EXPECT_EQ(WithoutPassword("postgresql:///line?password=secret"), "postgresql:///line");
    EXPECT_EQ(WithoutPassword("postgresql://host:5432/line"), "postgresql://host:5432/line");
}

}  // namespace
}  // namespace flash::host::line
