// What spans launches, through tools/host-script run as real processes
// against one app folder: each run is one launch of the game, and the store
// keeps its unfinished transactions in the app's container between them.
#include <filesystem>

#include <gtest/gtest.h>

#include <test_support/early_folders.h>
#include <test_support/support.h>

#include "billing_test_support.h"

namespace {

using billing_test::DecodeFields;
using billing_test::DecodeTransactions;
using billing_test::Split;
using Strings = std::vector<std::string>;

// One printed delegate call (billing.consumed is the command's own line), its encoded string as the kit gave it (the
// printed \r\n put back).
struct Printed {
  std::string name;
  std::string value;
};

// Undoes the printed two-character escapes: a backslash followed by r or n becomes the control
// character, and ++i steps over the letter so it is not copied again. A backslash before another
// character, or at the very end, stays as it is.
std::string Unescape(const std::string& value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'r' || value[i + 1] == 'n')) {
      text += value[++i] == 'r' ? '\r' : '\n';
    } else {
      text += value[i];
    }
  }
  return text;
}

// Keeps the kit's calls in printed order. rfind(prefix, 0) looks only at position 0, so it is a
// starts-with test; the consumed lines are dropped here and have to be checked in the raw output
// instead.
std::vector<Printed> BillingCalls(const std::string& out) {
  std::vector<Printed> calls;
  for (const auto& line : Split(out, "\n")) {
    if (line.rfind("billing.", 0) != 0 || line.rfind("billing.consumed=", 0) == 0) continue;
    const auto eq = line.find('=');
    // 8 is the length of "billing.". For a line starting "billing.initialize=", eq is 18, so the
    // name is the 10 characters from index 8. Only the first '=' splits, so later ones stay in the
    // value.
    calls.push_back({line.substr(8, eq - 8), Unescape(line.substr(eq + 1))});
  }
  return calls;
}

// Each call as one line: "log TEXT" (TEXT cut before the transaction pieces),
// "purchase RECORDS#FLAG" with each record's id and product, or the call's
// name and its decoded fields.
Strings Shapes(const std::string& out) {
  Strings shapes;
  for (const auto& call : BillingCalls(out)) {
    if (call.name == "log") {
      // at(0) throws when a log call decodes to no fields, which fails the test rather than
      // reading past the end.
      std::string message = DecodeFields(call.value).at(0);
      for (const char* cut : {" - Purchase Index:", " - (retry:"}) {
        if (const auto at = message.find(cut); at != std::string::npos) message.resize(at);
      }
      shapes.push_back("log " + message);
    } else if (call.name == "purchase" && call.value.find('#') != std::string::npos) {
      // Only a purchase value with a '#' is read as transactions; one without it falls to the
      // branch below and is decoded as plain fields.
      const auto decoded = DecodeTransactions(call.value);
      std::string text = "purchase";
      for (const auto& record : decoded.records) text += " " + record.at(0) + ":" + record.at(1);
      shapes.push_back(text + " #" + decoded.retry);
    } else {
      std::string text = call.name;
      for (const auto& field : DecodeFields(call.value)) text += " " + field;
      shapes.push_back(text);
    }
  }
  return shapes;
}

// GoogleTest builds a new fixture for each test, so the launches inside one test share folder_ and
// different tests do not.
class BillingLaunches : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::WriteFile(folder_ / "bundle/Info.plist",
                            TEST_SUPPORT_MAKER_APP_INFO_PLIST("com.tovelgames.billinglaunches", "1"));
    test_support::WriteFile(folder_ / "bundle/Products.storekit", billing_test::CatalogueJson());
  }

  // Runs one script to its end and returns its exit code and output. Every launch gets the same
  // environment, the clock's start included, so two launches in a test differ only by their script
  // and by what is in folder_.
  test_support::ProcessResult Launch(const std::string& script) {
    auto run = test_support::RunProcess(HOST_SCRIPT_PATH, {},
                                        {"PLATFORM_APP_CONTAINER=" + (folder_ / "app"),
                                         "PLATFORM_DEVICE_HOME=" + (folder_ / "device"),
                                         "PLATFORM_BUNDLE=" + (folder_ / "bundle"), "PLATFORM_STORE_CONFIGURATION=",
                                         "PLATFORM_CLOCK=virtual", "PLATFORM_CLOCK_START=1800000000"},
                                        script);
    return run;
  }
  // Lies under the same "app" folder that Launch passes as the container; the two must stay in
  // step, or a test would write a file the store does not open.
  std::string QueueFile() const { return folder_ / "app/StoreKit/transactions.plist"; }

  test_support::TempDir folder_;
};

// The three shapes a successful billing-init gives, at indexes 0 to 2, so whatever follows it
// starts at index 3.
const std::string kInitLines[] = {
    "log Initialize BillingKit started.",
    "log Result - (success:true) - (code:0) - (message:Tovel Billing Kit initialized successfully.)",
    "initialize true Tovel Billing Kit initialized successfully.",
};
const std::string kPurchased = "log Result - (success:true) - (code:0) - (message:Product(s) purchased successfully.)";

// Puts the init shapes before rest for comparing a launch's whole list, so an extra, missing or
// reordered call fails the test too.
Strings WithInit(Strings rest) {
  Strings all(std::begin(kInitLines), std::end(kInitLines));
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

TEST_F(BillingLaunches, AnUnconsumedPurchaseIsHeldInTheNextLaunchUntilRetriedThenConsumedAndGone) {
  const auto first = Launch(
      "billing-init\n"
      "billing-buy com.tovelgames.gems100 player-7\n"
      "print store-transactions\n"
      "abort\n");
  // The first launch ends by abort with the purchase unconsumed, and the status expected is that
  // of a process killed by SIGKILL: 128 + 9 = 137. What the next launch finds was therefore stored
  // before the kill.
  EXPECT_EQ(first.exitCode, 128 + SIGKILL) << first.err;
  const auto queued = Split(first.value("store-transactions").value_or(""), ":");
  // A queued transaction prints as id:product:state, hence three pieces. The check is an ASSERT
  // because queued[0] to queued[2] are read next.
  ASSERT_EQ(queued.size(), 3u) << first.out;
  const std::string id = queued[0];
  EXPECT_EQ(queued[1], "com.tovelgames.gems100");
  EXPECT_EQ(queued[2], "1");
  const auto firstShapes = Shapes(first.out);
  ASSERT_FALSE(firstShapes.empty());
  // The flag is false when the purchase is delivered as it is made; the same record comes back
  // with true in the second launch, after billing-retry-all.
  EXPECT_EQ(firstShapes.back(), "purchase " + id + ":com.tovelgames.gems100 #false");

  const auto second = Launch(
      "billing-init\n"
      "print store-transactions\n"
      "billing-retry-all\n"
      "billing-consume " + id + "\n"
      "billing-consume " + id + "\n");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // Consume runs twice, yet "Transaction finished" is expected once: the second call finds nothing
  // left to finish and adds no shape.
  EXPECT_EQ(Shapes(second.out),
            WithInit({"log Unfinished transaction count = 1.", kPurchased,
                      "log Transaction completed. com.tovelgames.gems100 - " + id,
                      "purchase " + id + ":com.tovelgames.gems100 #true",
                      "log Transaction finished. com.tovelgames.gems100 - " + id}));
  EXPECT_EQ(second.value("store-transactions"), id + ":com.tovelgames.gems100:1");
  // The payload and the receipt of the first launch come back with it.
  const auto calls = BillingCalls(second.out);
  const auto purchase = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "purchase"; });
  ASSERT_NE(purchase, calls.end());
  const auto record = DecodeTransactions(purchase->value).records.at(0);
  EXPECT_EQ(record[2], "player-7");
  // Only the presence of a receipt is checked, "__null__" being the mark for a missing one; its
  // content is not compared with the first launch's.
  EXPECT_NE(record[3], "__null__");
  // The two lines must be adjacent, so the second consume prints no delegate call before its NO.
  EXPECT_NE(second.out.find("billing.consumed=YES\nbilling.consumed=NO\n"), std::string::npos) << second.out;

  const auto third = Launch(
      "billing-init\n"
      "print store-transactions\n"
      "billing-retry-all\n"
      "billing-buy com.tovelgames.gems500\n"
      "print store-transactions\n");
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(third.value("store-transactions"), "");
  const auto thirdShapes = Shapes(third.out);
  // Guards the reads of indexes 3 and 4 below, which need at least five shapes.
  ASSERT_GT(thirdShapes.size(), 4u);
  EXPECT_EQ(thirdShapes[3], "log Unfinished transaction count = 0.");
  // No player is given to billing-buy here, which the log shows as (null).
  EXPECT_EQ(thirdShapes[4], "log Purchase started. com.tovelgames.gems500 - (null)");
  // A new purchase, with an identifier no earlier launch gave.
  const auto lines = Split(third.out, "\n");
  // This script prints the queue twice, before and after the purchase; searching from the end
  // picks the second print.
  const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const auto& l) { return l.rfind("store-transactions=", 0) == 0; });
  ASSERT_NE(last, lines.rend());
  EXPECT_EQ(last->find("store-transactions=" + id), std::string::npos);
  EXPECT_NE(last->find(":com.tovelgames.gems500:1"), std::string::npos);
}

TEST_F(BillingLaunches, AFailedTransactionBeforeTheFirstPaymentStepIsFinishedWithItsLineAlone) {
  // Ask to buy: the purchase waits for a parent's answer across the launch.
  const auto first = Launch(
      "billing-init\n"
      "store-answer defer\n"
      "billing-buy com.tovelgames.noads\n"
      "print store-transactions\n");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto queued = Split(first.value("store-transactions").value_or(""), ":");
  ASSERT_EQ(queued.size(), 3u);
  // 4 is StoreKit's deferred state, where the completed purchase above has 1. The launch ends
  // normally with the transaction still queued.
  EXPECT_EQ(queued[2], "4");

  const auto second = Launch(
      "billing-init\n"
      "store-decline-ask " + queued[0] + "\n"
      "print store-transactions\n");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The second launch neither buys nor retries before the decline, so the whole list is the init
  // shapes and one finish line, with no failed purchase result.
  EXPECT_EQ(Shapes(second.out), WithInit({"log Transaction finished. com.tovelgames.noads - " + queued[0]}));
  EXPECT_EQ(second.value("store-transactions"), "");
}

TEST_F(BillingLaunches, ADamagedStoreFileIsKeptAsideWithALogLine) {
  // A property list cut off after its first key, so it cannot be parsed.
  const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>transactions</key>";
  test_support::WriteFile(QueueFile(), damaged);
  const auto run = Launch(
      "billing-init\n"
      "print store-transactions\n"
      "billing-buy com.tovelgames.gems100\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.value("store-transactions"), "");
  EXPECT_NE(run.err.find(QueueFile() + " is damaged"), std::string::npos) << run.err;
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "app/StoreKit")) {
    // Only the prefix is matched because the rest of the kept file's name is not fixed here; the
    // checks below want exactly one such file, with its bytes unchanged.
    if (entry.path().filename().string().rfind("transactions.plist.damaged-", 0) == 0) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test_support::ReadFile(kept[0]), damaged);
  // The store goes on with a new file.
  const auto next = Launch("billing-init\nprint store-transactions\n");
  // The purchase made after the damage was found is read back by another launch, which shows that
  // the replacement file is really written.
  EXPECT_NE(next.value("store-transactions").value_or("").find(":com.tovelgames.gems100:1"), std::string::npos);
}

TEST_F(BillingLaunches, ABadCatalogueIsNamedInTheLogAndItsGoodProductsStillLoad) {
  // logged is text expected in the error output, and query is one whole shape. In the second case
  // "odd" has a price that is not a number, so a query for both products returns only cheap at
  // 0.5.
  struct Case {
    std::string catalogue;
    std::string logged;
    std::string query;
  } cases[] = {
      {"{\"products\": [", "not valid JSON", "query false"},
      {R"({"products": [{"displayPrice": "1"},
                        {"productID": "cheap", "displayPrice": "0.5", "localizations": []},
                        {"productID": "odd", "displayPrice": "one"}]})",
       "odd", "query true p USD cheap 0.5"},
  };
  for (const auto& c : cases) {
    // Replaces the catalogue from SetUp before the launch reads it.
    test_support::WriteFile(folder_ / "bundle/Products.storekit", c.catalogue);
    const auto run = Launch("billing-init\nbilling-query cheap odd\n");
    // A bad catalogue must not stop the script: the exit code stays 0 and the query still gets an
    // answer.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(folder_ / "bundle/Products.storekit"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.logged), std::string::npos) << run.err;
    const auto shapes = Shapes(run.out);
    EXPECT_NE(std::find(shapes.begin(), shapes.end(), c.query), shapes.end()) << run.out;
  }
}

TEST_F(BillingLaunches, CommandsItCannotRunEndTheScript) {
  for (const std::string line : {"store-answer maybe", "store-answer fail", "store-answer cancel 2",
                                 "store-approve-ask 42", "billing-buy", "billing-consume"}) {
    const auto run = Launch(line + "\nprint store-transactions\n");
    EXPECT_NE(run.exitCode, 0) << line;
    EXPECT_NE(run.err.find("line 1"), std::string::npos) << run.err;
    // Tests that the value is absent, not that it is empty: an empty queue would still print its
    // line, as in the tests above. Absence shows that the script stopped before its second
    // command.
    EXPECT_FALSE(run.value("store-transactions")) << line;
  }
}

}  // namespace
