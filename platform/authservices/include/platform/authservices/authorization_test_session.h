// The user's side of the sign-in sheet on this device: scripted answers, and
// what the user does in the device's Settings.
//
// Each sheet that a controller opens takes the next answer: from the
// in-process queue that tests fill (enqueueAnswer), else from the file
// sign-in-sheet-answers.json in the device folder, which scripted runs (the
// demo, a game started by hand) fill:
//
//   {"answers": [{"answer": "sign-in"},
//                {"answer": "sign-in", "privateEmail": true},
//                {"answer": "sign-in", "identityToken": "<Base64 of the token's bytes>"},
//                {"answer": "cancel"},
//                {"answer": "fail", "code": 1004}]}
//
// An answer taken from the file is removed from it (under a lock between
// processes, written atomically). A sheet that finds no answer waits until
// one is enqueued; sheets are answered in the order they opened.
// - sign-in: the user signs in with the device's Apple ID account
//   (apple_id_account.h); with privateEmail the app is given the team's
//   private relay address instead of the real one (at the first
//   authorization, when it asks for the e-mail); with identityToken the
//   credential carries those bytes as its identity token instead of a signed
//   one (for a token that is not UTF-8, say).
// - cancel: the user closes the sheet (ASAuthorizationErrorCanceled).
// - fail: the authorization fails with the code (1000 unknown, 1004 failed,
//   …).
// An answers file that is not such a document is left as it is, with a line
// in the system log, and gives no answer.
//
// Revocation: when the app's credential is revoked, the framework posts
// ASAuthorizationAppleIDProviderCredentialRevokedNotification through the
// default notification center, without a sender, on the thread that notices:
// revokeCredential() (the user stops using the Apple ID with this app, on
// the calling thread), or the app becoming active (the main thread) after
// someone revoked it in the account file meanwhile, while the app ran. A
// revocation made while the app was not running posts nothing; the app asks
// for its credential state at launch.
//
//   auto& session = platform::AuthorizationTestSession::shared();
//   session.enqueueAnswer({platform::SheetAnswer::Kind::Cancel});
//   controller->performRequests();
//   platform::RunLoop::main().runUntil([&] { return session.idle(); }, 10);
//
// Threads: every member may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/foundation/value.h>
#include <platform/runtime/window.h>

namespace platform {

struct SheetAnswer {
  enum class Kind { SignIn, Cancel, Fail };
  Kind kind = Kind::SignIn;
  std::int64_t errorCode = 0;  // Fail only
  bool privateEmail = false;   // SignIn only
  std::optional<Data> identityToken = std::nullopt;  // SignIn only

  bool operator==(const SheetAnswer&) const = default;
};

// The answers that the JSON text of an answers file holds, or nothing (with
// the reason) when it is not such a document. Never throws, whatever the
// bytes.
std::optional<std::vector<SheetAnswer>> ParseSheetAnswers(std::string_view json, std::string* error = nullptr);
std::string SheetAnswersJSON(const std::vector<SheetAnswer>& answers);

class AuthorizationTestSession {
 public:
  static AuthorizationTestSession& shared();

  // The answer of the next sheet; a sheet already waiting takes it at once
  // (on the main queue).
  void enqueueAnswer(SheetAnswer answer);
  // Forgets the enqueued answers that no sheet took.
  void clearAnswers();
  std::size_t enqueuedAnswerCount() const;
  // The answers file in the device folder.
  static std::string answersFilePath();

  // Sheets that are open and wait for an answer.
  std::size_t waitingSheetCount() const;
  // Whether nothing can happen without a new answer: every sheet asked for
  // has completed or waits for an answer.
  bool idle() const;
  // The window that the latest sheet was shown over.
  std::shared_ptr<UIWindow> lastPresentationAnchor() const;

  // How many credential-state questions the framework has answered.
  std::size_t answeredCredentialStateCount() const;

  // The user stops using the Apple ID with this app: the app's credential
  // becomes revoked in the account file and, when it was authorized, the
  // revocation notification is posted on the calling thread. Answers whether
  // it was authorized. Does nothing (false) where the framework does not
  // exist.
  bool revokeCredential();

 private:
  AuthorizationTestSession() = default;
};

}  // namespace platform
