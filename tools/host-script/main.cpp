// host-script: a scriptable host of the kits, for tests and for
// trying the kit by hand. One run is one launch of the app whose folders the
// environment names (PLATFORM_APP_CONTAINER, PLATFORM_BUNDLE,
// PLATFORM_DEVICE_HOME).
//
//   host-script [FILE]
//
// Reads commands from FILE (or standard input), one per line, words separated
// by blanks; a word in double quotes may hold blanks or be empty (""); a "#"
// that begins a word starts a comment (set-api-key K#7 sets the key K#7). The commands run in order on the main thread; what they
// print goes to standard output as name=value lines. Exits 0 when every
// command ran, and 1 with a one-line message on standard error at the first
// command that cannot run.
//
// Commands:
//   set-api-key KEY [RUN_MODE [SENDER_ID]]   TovelAPI::setAPIKey
//   set-user-id N | reset-user-id            the application user id
//   print WHAT                               sender-id, session-id, is-new-installation,
//                                            user-id, run-mode, library-version,
//                                            device-id (the keychain device identifier,
//                                            app item first), shared-device-id (shared
//                                            item first), vendor-id, advertising-id
//                                            queued (requests in the kit's queue), in-flight
//   enable-debug | disable-debug             the kit's logging
//   start-session | stop-session             sessions
//   send-event NAME [KEY=VALUE ...]          a host event; values are texts
//   custom-event NAME [SLOT=VALUE ...]       AnalyticsHelper::sendCustomEvent; slots l, v,
//                                            st1, st2, st3, data (others are refused)
//   device-info [DATA]                       a device report, with custom data when given
//   push-token HEX                           the push token's bytes ("" for none)
//   resign-active | become-active | terminate
//                                            the application notifications
//   enable-network | disable-network | clear-all-events
//                                            the kit's switches
//   offline | online                         the device's network becomes unreachable /
//                                            reachable
//   advance SECONDS                          with PLATFORM_CLOCK=virtual, moves the clock on,
//                                            firing what falls due; otherwise runs the main
//                                            loop that long
//   suspend SECONDS                          with PLATFORM_CLOCK=virtual, moves the clock on
//                                            without running anything, as for an app that the
//                                            system suspended: what fell due runs at the next
//                                            advance (a repeating timer fires once)
//   run-until-idle [TIMEOUT]                 runs the main loop until nothing more can go
//                                            out without the clock moving: the stored
//                                            requests are restored, nothing is under way
//                                            in the HTTP client, no delivery pass is due,
//                                            and the queue holds no idle request, or
//                                            delivery is off, or the network is
//                                            unreachable (a suspended request, or one the
//                                            failure rules left in flight, waits for its
//                                            timer, a cancel or the next launch). With
//                                            PLATFORM_CLOCK=virtual it moves the clock to
//                                            the next timer whenever nothing else can
//                                            happen. Then waits until the request file
//                                            has taken in every save and delete handed to
//                                            it. Fails after TIMEOUT real seconds
//                                            (default 20).
//   wait-reports LOG COUNT [TIMEOUT]         runs the main loop until the analytics service's
//                                            report log LOG holds COUNT reports (default
//                                            timeout 20 s; fails after it)
//   abort                                    ends the process at once with SIGKILL
//
// The billing kit and the store (billing_commands.cpp). Each delegate call of
// the kit is printed as billing.initialize=, billing.query=, billing.purchase=
// or billing.log= with the record's encoded string, in the kit's order; each
// command waits until the store has answered what it started.
//   billing-init                             initializeBillingKitWithDelegate with the
//                                            script's delegate
//   billing-query ID ...                     queryInventoryForIdentifiers
//   billing-buy ID [PAYLOAD]                 startPurchaseWithIdentifier:andPayload:
//   billing-retry-all | billing-consume-all  retryAllUnfinishedPurchases /
//                                            consumeAllUnfinishedPurchases
//   billing-consume TRANSACTION_ID           consumeUnfinishedPurchaseWithTransactionIdentifier;
//                                            also prints billing.consumed=YES/NO
//   billing-revoke                           TovelBillingKit::revokeDefaultIAPHelper
//   store-answer approve|cancel|fail CODE|defer
//                                            the purchase sheet's next answer
//   store-approve-ask ID | store-decline-ask ID
//                                            the parent's answer to a deferred purchase
//   print store-transactions                 the payment queue's unfinished transactions
//                                            as ID:PRODUCT:STATE,...
//
// The Apple sign-in kit and the sign-in sheet (signin_commands.cpp). Each
// handler call of the kit is printed as one line, in the kit's order:
// signin.user=userId=…;email=…;displayName=…;idToken=…;status=N or
// signin.error=CODE (authorization), signin.state=N and signin.error=CODE
// when there is one (credential state), signin.revoked= (revocation). Each
// command waits until the sheets it started have completed or wait for an
// answer.
//   signin-answer sign-in [private-email]|cancel|fail CODE
//                                            the sign-in sheet's next answer
//   signin-start [full-name] [email]         startAuthorizationWithScopes over the game's
//                                            window
//   signin-state USER_ID                     getCredentialState
//   signin-observe | signin-unobserve        the revocation handler's two operations
//   signin-revoke                            the user stops using the Apple ID with this
//                                            app (revoked on the device)
#include <fstream>
#include <iostream>
#include <string>

#include "script.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: host-script [FILE]\n";
    return 2;
  }
  std::ifstream file;
  if (argc == 2) {
    file.open(argv[1]);
    if (!file) {
      std::cerr << "host-script: cannot read " << argv[1] << '\n';
      return 1;
    }
  }
  std::istream& in = argc == 2 ? file : std::cin;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    try {
      host_script::Words words = host_script::SplitWords(line);
      if (!words.empty()) host_script::Run(words);
    } catch (const std::exception& error) {
      std::cerr << "host-script: line " << lineNumber << ": " << error.what() << '\n';
      return 1;
    }
  }
  return 0;
}
