#include <TovelBillingKit/TovelBillingKitIAPPurchaseResult.h>

#include <platform/foundation/base64.h>
#include <platform/foundation/bundle.h>
#include <platform/foundation/file_io.h>
#include <platform/foundation/format.h>

#include <TovelBillingKit/TovelBillingKitUtil.h>

using platform::Format;

namespace {

// A receipt grows by one record per purchase; anything larger is not one.
constexpr std::size_t kMaxReceiptBytes = 64 << 20;

}  // namespace

std::shared_ptr<TovelBillingKitIAPPurchaseResult> TovelBillingKitIAPPurchaseResult::initWithSuccessfulTransactions(
    Transactions transactions, bool retry) {
  std::shared_ptr<TovelBillingKitIAPPurchaseResult> result(
      new TovelBillingKitIAPPurchaseResult(true, 0, "Product(s) purchased successfully."));
  result->successfulTransactions_ = std::move(transactions);
  result->retry_ = retry;
  return result;
}

std::shared_ptr<TovelBillingKitIAPPurchaseResult> TovelBillingKitIAPPurchaseResult::initWithErrorCode(
    std::int64_t code, std::optional<std::string> message, Transaction transaction, bool retry) {
  std::shared_ptr<TovelBillingKitIAPPurchaseResult> result(
      new TovelBillingKitIAPPurchaseResult(false, code, std::move(message)));
  if (transaction) result->product_ = transaction->payment()->productIdentifier();
  result->transaction_ = std::move(transaction);
  result->retry_ = retry;
  return result;
}

std::shared_ptr<TovelBillingKitIAPPurchaseResult> TovelBillingKitIAPPurchaseResult::initWithErrorCode(
    std::int64_t code, std::optional<std::string> message, std::optional<std::string> product) {
  std::shared_ptr<TovelBillingKitIAPPurchaseResult> result(
      new TovelBillingKitIAPPurchaseResult(false, code, std::move(message)));
  result->product_ = std::move(product);
  return result;
}

std::shared_ptr<TovelBillingKitIAPPurchaseResult> TovelBillingKitIAPPurchaseResult::init(
    bool success, std::int64_t code, std::optional<std::string> message) {
  return std::shared_ptr<TovelBillingKitIAPPurchaseResult>(
      new TovelBillingKitIAPPurchaseResult(success, code, std::move(message)));
}

std::optional<std::string> TovelBillingKitIAPPurchaseResult::payload() const {
  if (!transaction_) return std::nullopt;
  return transaction_->payment()->applicationUsername();
}

std::optional<std::string> TovelBillingKitIAPPurchaseResult::receipt() const {
  // Read anew at every call: the store rewrites the file after each purchase.
  const auto location = platform::Bundle::main().appStoreReceiptURL();
  if (!location) return std::nullopt;
  // Whatever stands there (a folder, a file that cannot be read), the answer
  // is "no receipt", never an exception across to the game.
  std::string bytes;
  if (platform::ReadFileContents(*location, kMaxReceiptBytes, bytes) != platform::FileReadStatus::Ok) return std::nullopt;
  return platform::Base64Encode(bytes);
}

std::string TovelBillingKitIAPPurchaseResult::prepareTransactionDescription(
    const Transaction& transaction, const std::optional<std::string>& receipt) const {
  platform::Value identifier, date, payload;
  if (transaction) {
    identifier = transaction->transactionIdentifier();
    if (transaction->transactionDate()) date = *transaction->transactionDate();
    payload = transaction->payment()->applicationUsername();
  }
  std::string text = Format(" - (retry:%@)", {TovelBillingKitUtil::boolString(retry())});
  text += Format(" - (transaction:%@)", {identifier});
  text += Format(" - (date:%@)", {date});
  text += Format(" - (payload:%@)", {payload});
  text += Format(" - (receipt:%@)", {receipt});
  return text;
}

std::string TovelBillingKitIAPPurchaseResult::encodedStringRepresentation() const {
  if (success()) return TovelBillingKitUtil::encodeTransactions(successfulTransactions_, receipt(), retry());
  return TovelBillingKitUtil::encode({TovelBillingKitUtil::errorCodeString(code()), message(), product_,
                                      TovelBillingKitUtil::boolString(retry())});
}

std::string TovelBillingKitIAPPurchaseResult::description() const {
  std::string text = TovelBillingKitResult::description();
  if (success()) {
    if (!successfulTransactions_ || successfulTransactions_->empty()) return text;
    const auto receiptText = receipt();
    std::int32_t index = 0;
    for (const auto& transaction : *successfulTransactions_) {
      text += Format(" - Purchase Index:%d =>", {index++});
      text += Format(" - (product:%@)", {transaction ? transaction->payment()->productIdentifier() : std::nullopt});
      text += prepareTransactionDescription(transaction, receiptText);
    }
    return text;
  }
  text += Format(" - (product:%@)", {product_});
  if (transaction_) text += prepareTransactionDescription(transaction_, receipt());
  return text;
}

std::shared_ptr<TovelBillingKitLog> TovelBillingKitIAPPurchaseResult::logRepresentation() const {
  return TovelBillingKitLog::log(description(), true);
}
