// The user's side of the sheets: the answer queue, the answers file, the
// sheets that wait, and revocations. One lock guards the session's state;
// nothing is called under it.
#include <platform/authservices/authorization_test_session.h>

#include <deque>
#include <mutex>

#include <platform/authservices/apple_id_account.h>
#include <platform/authservices/authorization_controller.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/filesystem.h>
#include <platform/foundation/json.h>
#include <platform/foundation/log.h>
#include <platform/foundation/notification.h>
#include <platform/foundation/runloop.h>

#include "internal.h"

namespace platform {
namespace {

// Pairs each sheet with an answer, whichever of the two comes first. A sheet that opens looks in
// the queue in memory, then in the answers file, and is parked when both have nothing; an enqueued
// answer goes to the longest parked sheet or else joins the queue. Both paths end in
// AuthorizationSheets::answer(), which turns the answer into a credential or an error and
// completes the controller. The controller reports its start and its end here, and idle() compares
// those counts. Revocation is told by comparing the credential state noted last with the one the
// account holds now.
constexpr std::size_t kMaxAnswersFileBytes = 1 << 20;

// The two queues are never both non-empty: open() parks a sheet only while answers is empty, and
// enqueueAnswer() stores an answer only while waiting is empty, each testing and pushing under one
// hold of the mutex. Code that pushes to either queue has to keep that pairing, or a sheet could
// wait beside an answer meant for it.
struct SessionState {
  std::mutex mutex;
  std::deque<SheetAnswer> answers;
  std::deque<std::shared_ptr<ASAuthorizationController>> waiting;
  std::size_t requested = 0;  // sheets asked for
  std::size_t finished = 0;   // sheets whose completion has run
  // Weak, so that the session does not keep a window alive after its owners have let it go.
  std::weak_ptr<UIWindow> lastAnchor;
  std::size_t answeredStates = 0;
  // Empty until a state has been noted or checked; an empty value never counts as authorized, so
  // the first check cannot post a revocation.
  std::optional<ASAuthorizationAppleIDProviderCredentialState> lastSeen;
};

SessionState& State() {
  // Never destroyed: the framework's queue may answer while the process ends.
  static SessionState* const state = new SessionState();
  return *state;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// The next answer of the answers file, removed from it.
std::optional<SheetAnswer> TakeAnswerFromFile() {
  const std::string path = AuthorizationTestSession::answersFilePath();
  // With no file there is nothing to take, and the function ends before it asks for the lock.
  if (!FileExists(path)) return std::nullopt;
  // Held until the function returns, so that reading the list and writing it back without its
  // first answer are one step for everyone who takes this lock. Otherwise two processes could both
  // take the same answer.
  FileLock lock(path + ".lock");
  std::string contents, error;
  if (ReadFileContents(path, kMaxAnswersFileBytes, contents, &error) != FileReadStatus::Ok) {
    // The file may have gone between the first test and the read; that is treated as having no
    // answers and is not logged.
    if (FileExists(path)) Log("AuthenticationServices: cannot read the sheet's answers: " + error);
    return std::nullopt;
  }
  // One bad entry makes the whole file unusable. The file is left as it is, so the next sheet that
  // gets this far meets it again.
  auto answers = ParseSheetAnswers(contents, &error);
  if (!answers) {
    Log("AuthenticationServices: ignoring the damaged answers file " + path + " (" + error + ")");
    return std::nullopt;
  }
  if (answers->empty()) return std::nullopt;
  const SheetAnswer answer = answers->front();
  // A file with cancel and then sign-in gives cancel and is rewritten with sign-in alone. After
  // the last answer the file stays, holding an empty list.
  answers->erase(answers->begin());
  // An answer that cannot be removed would be given again: it is not given.
  if (!WriteFileAtomically(path, SheetAnswersJSON(*answers), kPrivateFileMode, &error)) {
    Log("AuthenticationServices: cannot take an answer from " + path + " (" + error + ")");
    return std::nullopt;
  }
  return answer;
}

std::optional<SheetAnswer> TakeEnqueuedAnswer() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (state.answers.empty()) return std::nullopt;
  SheetAnswer answer = state.answers.front();
  state.answers.pop_front();
  return answer;
}

// These words have to match the ones ParseSheetAnswers() accepts, because the remaining answers
// are written with them and read again for the next sheet.
const char* KindName(SheetAnswer::Kind kind) {
  switch (kind) {
    case SheetAnswer::Kind::SignIn: return "sign-in";
    case SheetAnswer::Kind::Cancel: return "cancel";
    case SheetAnswer::Kind::Fail: return "fail";
  }
  return "cancel";
}

}  // namespace

// ---- The answers file ----

std::optional<std::vector<SheetAnswer>> ParseSheetAnswers(std::string_view json, std::string* error) {
  // Expects text such as {"answers": [{"answer": "fail", "code": 7}]}. The result is all or
  // nothing: the first bad entry ends the parse with an error that names it, and no partial list
  // is returned.
  std::string why;
  const auto value = JSONObjectWithData(json, &why);
  if (!value) {
    SetError(error, "not JSON (" + why + ")");
    return std::nullopt;
  }
  const Dictionary* root = value->asDictionary();
  // A null passes down this chain, so a root that is no dictionary, a missing key and a value that
  // is no array all end in the one test below.
  const Value* listValue = root ? root->find("answers") : nullptr;
  const Array* list = listValue ? listValue->asArray() : nullptr;
  if (!list) {
    SetError(error, "no \"answers\" array");
    return std::nullopt;
  }
  std::vector<SheetAnswer> answers;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Counted from 1 for the reader of the log: the entry at index 0 is "answer 1".
    const std::string where = "answer " + std::to_string(i + 1);
    const Dictionary* entry = (*list)[i].asDictionary();
    const Value* kindValue = entry ? entry->find("answer") : nullptr;
    const std::string* kind = kindValue ? kindValue->asString() : nullptr;
    if (!kind) {
      SetError(error, where + " has no \"answer\" text");
      return std::nullopt;
    }
    SheetAnswer answer;
    if (*kind == "sign-in") {
      answer.kind = SheetAnswer::Kind::SignIn;
      if (const Value* flag = entry->find("privateEmail")) {
        if (!flag->isBool()) {
          SetError(error, where + "'s \"privateEmail\" is not true or false");
          return std::nullopt;
        }
        answer.privateEmail = flag->boolValue();
      }
      if (const Value* token = entry->find("identityToken")) {
        const std::string* text = token->asString();
        // A token that is not text and a text that does not decode both leave the field empty, and
        // so share one error. A missing token never gets here and is no error.
        answer.identityToken = text ? Base64Decode(*text) : std::nullopt;
        if (!answer.identityToken) {
          SetError(error, where + "'s \"identityToken\" is not Base64");
          return std::nullopt;
        }
      }
    } else if (*kind == "cancel") {
      answer.kind = SheetAnswer::Kind::Cancel;
      // The file needs no code for a cancel; enqueueAnswer() sets the same one for answers that
      // come from code.
      answer.errorCode = ASAuthorizationErrorCanceled;
    } else if (*kind == "fail") {
      const Value code = entry->objectForKey("code");
      if (!code.isInteger()) {
        SetError(error, where + " fails without an integer \"code\"");
        return std::nullopt;
      }
      answer.kind = SheetAnswer::Kind::Fail;
      answer.errorCode = code.int64Value();
    } else {
      SetError(error, where + " is neither sign-in, cancel nor fail");
      return std::nullopt;
    }
    answers.push_back(std::move(answer));
  }
  return answers;
}

// Writes the form that ParseSheetAnswers() reads. Only what the kind needs is written: a fail with
// code 7 becomes {"answer": "fail", "code": 7}, while a cancel carries no code because the parser
// supplies it.
std::string SheetAnswersJSON(const std::vector<SheetAnswer>& answers) {
  Array list;
  for (const auto& answer : answers) {
    Dictionary entry{{"answer", KindName(answer.kind)}};
    if (answer.kind == SheetAnswer::Kind::Fail) entry.setObject(answer.errorCode, "code");
    if (answer.kind == SheetAnswer::Kind::SignIn) {
      if (answer.privateEmail) entry.setObject(true, "privateEmail");
      if (answer.identityToken) entry.setObject(Base64Encode(*answer.identityToken), "identityToken");
    }
    list.push_back(entry);
  }
  return JSONDataWithObject(Value(Dictionary{{"answers", list}}), JSONWriting::PrettyPrinted).value_or("{}") + "\n";
}

// ---- Sheets ----

void AuthorizationSheets::requested() {
  // performRequests() calls this before it posts its task, so idle() is already false when
  // performRequests() returns.
  auto& state = State();
  std::lock_guard lock(state.mutex);
  ++state.requested;
}

// Runs as the completion task ends, after the delegate has returned, so idle() does not count a
// sheet as done while its delegate is still at work.
void AuthorizationSheets::finished() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  ++state.finished;
}

void AuthorizationSheets::shownOver(const std::shared_ptr<UIWindow>& anchor) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.lastAnchor = anchor;
}

void AuthorizationSheets::open(const std::shared_ptr<ASAuthorizationController>& controller) {
  // Answers in memory go before those in the file. The file is read without the session's lock,
  // which is why the queue has to be looked at again before the sheet is parked.
  std::optional<SheetAnswer> answer = TakeEnqueuedAnswer();
  if (!answer) answer = TakeAnswerFromFile();
  if (!answer) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // An answer enqueued while the file was read is this sheet's.
    if (state.answers.empty()) {
      // The queue's shared pointer keeps the controller alive until an answer arrives. Testing and
      // parking under one lock means that an answer enqueued from now on finds this sheet.
      state.waiting.push_back(controller);
      return;
    }
    answer = state.answers.front();
    state.answers.pop_front();
  }
  // The lock ended with the block above; the answer is worked out and delivered without it.
  AuthorizationSheets::answer(controller, *answer);
}

void AuthorizationSheets::answer(const std::shared_ptr<ASAuthorizationController>& controller,
                                 const SheetAnswer& answer) {
  switch (answer.kind) {
    case SheetAnswer::Kind::Cancel:
      // The kind decides here, whatever errorCode the answer holds; only a fail passes its own
      // code on.
      complete(controller, nullptr, MakeAuthorizationError(ASAuthorizationErrorCanceled));
      return;
    case SheetAnswer::Kind::Fail:
      complete(controller, nullptr, MakeAuthorizationError(answer.errorCode));
      return;
    case SheetAnswer::Kind::SignIn: break;
  }
  // present() opens a sheet only for a controller with an Apple ID request.
  std::shared_ptr<ASAuthorizationAppleIDRequest> request;
  // Picks the first Apple ID request in list order, the same one that the controller's
  // appleIDRequest() finds.
  for (const auto& candidate : controller->authorizationRequests()) {
    request = std::dynamic_pointer_cast<ASAuthorizationAppleIDRequest>(candidate);
    if (request) break;
  }
  const auto outcome = authservices_internal::SignIn(*request, answer);
  if (outcome.credential) {
    complete(controller, std::make_shared<ASAuthorization>(outcome.credential), nullptr);
  } else {
    complete(controller, nullptr, outcome.error);
  }
}

// ---- Revocation ----

namespace authservices_internal {

// Sets the state that the next CheckForRevocation() compares against.
void NoteCredentialState(ASAuthorizationAppleIDProviderCredentialState state) {
  auto& session = State();
  std::lock_guard lock(session.mutex);
  session.lastSeen = state;
}

void PostCredentialRevoked() {
  NotificationCenter::defaultCenter().postNotificationName(ASAuthorizationAppleIDProviderCredentialRevokedNotification);
}

void CheckForRevocation() {
  const auto account = AppleIDAccount::load();
  if (!account) return;  // a damaged file: nothing can be told from it
  const auto credential = account->credentialForApp(AppBundleIdentifier());
  // An app without an entry in the account counts as not found, so an entry that disappears is not
  // reported as a revocation.
  const auto now = credential ? credential->state : ASAuthorizationAppleIDProviderCredentialNotFound;
  std::optional<ASAuthorizationAppleIDProviderCredentialState> before;
  {
    auto& session = State();
    std::lock_guard lock(session.mutex);
    // Read and replaced under one lock, so of two checks that run together only one can see the
    // old state and post.
    before = session.lastSeen;
    session.lastSeen = now;
  }
  // Authorized before and revoked now posts; revoked before and revoked now does not. The post
  // comes after the lock is released, because an observer may call back into the session and the
  // mutex cannot be locked twice by one thread.
  if (before == ASAuthorizationAppleIDProviderCredentialAuthorized && now == ASAuthorizationAppleIDProviderCredentialRevoked) {
    PostCredentialRevoked();
  }
}

void CountAnsweredCredentialState() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  ++state.answeredStates;
}

}  // namespace authservices_internal

// ---- The session ----

AuthorizationTestSession& AuthorizationTestSession::shared() {
  static AuthorizationTestSession* const session = new AuthorizationTestSession();
  return *session;
}

std::string AuthorizationTestSession::answersFilePath() {
  return AppendPathComponent(DeviceHomePath(), "sign-in-sheet-answers.json");
}

void AuthorizationTestSession::enqueueAnswer(SheetAnswer answer) {
  // Gives a cancel from code the same error code as one read from the file.
  if (answer.kind == SheetAnswer::Kind::Cancel) answer.errorCode = ASAuthorizationErrorCanceled;
  std::shared_ptr<ASAuthorizationController> sheet;
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.waiting.empty()) {
      state.answers.push_back(std::move(answer));
      return;
    }
    // Taken out under the lock, so no other answer can reach this sheet. It now counts as neither
    // waiting nor finished, and idle() is false until its completion has run.
    sheet = std::move(state.waiting.front());
    state.waiting.pop_front();
  }
  // Posted and not called directly, because the caller may be on any thread while the controller's
  // steps belong to the main queue. The task holds the sheet until then.
  DispatchMainAsync([sheet = std::move(sheet), answer = std::move(answer)] { AuthorizationSheets::answer(sheet, answer); });
}

// Drops the answers in memory only; the answers file and the waiting sheets are left alone.
void AuthorizationTestSession::clearAnswers() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.answers.clear();
}

std::size_t AuthorizationTestSession::enqueuedAnswerCount() const {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.answers.size();
}

std::size_t AuthorizationTestSession::waitingSheetCount() const {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.waiting.size();
}

// True when no sheet is between its request and its end, apart from those that wait for an answer.
// With 3 requested, 1 finished and 2 waiting, 3 equals 1 + 2; once one of the two gets its answer,
// 3 against 1 + 1 is busy until that sheet finishes.
bool AuthorizationTestSession::idle() const {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.requested == state.finished + state.waiting.size();
}

std::shared_ptr<UIWindow> AuthorizationTestSession::lastPresentationAnchor() const {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  // Null when no sheet has been shown yet or when the window no longer exists.
  return state.lastAnchor.lock();
}

std::size_t AuthorizationTestSession::answeredCredentialStateCount() const {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.answeredStates;
}

// Returns true only when an authorized credential was changed to revoked; a second call in a row
// returns false and posts nothing.
bool AuthorizationTestSession::revokeCredential() {
  if (!AuthenticationServicesAvailable()) return false;
  const std::string bundle = authservices_internal::AppBundleIdentifier();
  bool wasAuthorized = false;
  std::string error;
  const bool ok = AppleIDAccount::update(
      [&](AppleIDAccount& account) {
        auto credential = account.credentialForApp(bundle);
        if (!credential || credential->state != ASAuthorizationAppleIDProviderCredentialAuthorized) return false;
        credential->state = ASAuthorizationAppleIDProviderCredentialRevoked;
        account.setCredentialForApp(bundle, *credential);
        wasAuthorized = true;
        return true;
      },
      &error);
  if (!ok) {
    Log("AuthenticationServices: cannot revoke the credential: " + error);
    return false;
  }
  if (!wasAuthorized) return false;
  // Noted before the post, so that the next activation finds revoked as the earlier state and does
  // not announce the same revocation again.
  authservices_internal::NoteCredentialState(ASAuthorizationAppleIDProviderCredentialRevoked);
  authservices_internal::PostCredentialRevoked();
  return true;
}

}  // namespace platform
