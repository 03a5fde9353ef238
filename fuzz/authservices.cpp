// The readers of the authentication services' files (platform/authservices):
// the device's Apple ID account and the sign-in sheet's scripted answers. The
// first byte picks the reader, the rest is the file. Whatever a reader
// accepts is written back in a form that it reads again as the same thing.
#include <cstdint>
#include <string>

#include <platform/authservices/apple_id_account.h>
#include <platform/authservices/authorization_test_session.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const bool account = input.byte() % 2 == 0;
  const std::string file = input.rest();
  std::string why;
  if (account) {
    const auto read = platform::AppleIDAccount::fromJSON(file, &why);
    FUZZ_CHECK(read.has_value() == why.empty(), "a refused account says why, an accepted one does not");
    if (!read) return 0;
    const std::string written = read->toJSON();
    const auto again = platform::AppleIDAccount::fromJSON(written, &why);
    FUZZ_CHECK(again.has_value(), "a written account reads back: " + why);
    FUZZ_CHECK(again->toJSON() == written, "an account reads back the same: " + written);
    // What the stand-in asks of every account it reads.
    (void)read->name();
    (void)read->email();
    for (const char* app : {"com.tovelgames.hostgame", ""}) (void)read->credentialForApp(app);
    return 0;
  }
  const auto answers = platform::ParseSheetAnswers(file, &why);
  FUZZ_CHECK(answers.has_value() == why.empty(), "refused answers say why, accepted ones do not");
  if (!answers) return 0;
  const std::string written = platform::SheetAnswersJSON(*answers);
  const auto again = platform::ParseSheetAnswers(written, &why);
  FUZZ_CHECK(again.has_value() && *again == *answers, "answers read back the same: " + written);
  return 0;
}
