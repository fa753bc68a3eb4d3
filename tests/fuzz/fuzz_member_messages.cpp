// The member endpoint's answers: the envelope and the strict record readers fail only with their own
// errors; a page reads the same twice; merged messages are ascending and unique; a sender's file name
// comes out safe and stays the same when made safe again.

#include "members/controllers/member_messages_controller.h"
#include "fuzz_support.h"
#include "members/models/member_message_models.h"
#include "api/api_exception.h"
#include "api/api_type_error.h"
#include "members/services/member_message_service.h"

using namespace veltro;
using namespace veltro::members;

namespace {

// When the reader throws, the rest of its lambda is skipped, so the checks in it run only on a
// record that was read in full. Other exception types pass through and end the run.
template <typename Read>
void tryRead(Read read) {
  try {
    read();
  } catch (const api::ApiTypeError &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);

  net::HttpResponse response;
  // The first byte sets the status and also stays in the body. Statuses are even, from 100 to 610:
  // '2' is 50 and gives 200.
  response.status = size > 0 ? 100 + data[0] * 2 : 200;
  response.body = input;
  try {
    FUZZ_CHECK(MemberMessageService::readReply(QStringLiteral("messages"), response).is_object());
  } catch (const api::MemberMessageApiException &error) {
    FUZZ_CHECK(error.errorPhase() == QStringLiteral("messages"));
  }

  // The models read the raw input, not the envelope's result, so they are reached even when the
  // status made readReply refuse.
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(input));
  if (parsed) {
    tryRead([&] {
      const MemberMessagePage page = MemberMessagePage::fromJson(*parsed);
      FUZZ_CHECK(MemberMessagePage::fromJson(*parsed).messages == page.messages);
      // Merging the page with itself makes each id a duplicate; the strict comparison then fails
      // on a repeated id as well as on a wrong order.
      const QList<MemberMessage> merged = MemberMessagesController::mergeMessages(page.messages, page.messages);
      for (qsizetype i = 1; i < merged.size(); ++i) FUZZ_CHECK(merged.at(i - 1).id < merged.at(i).id);
      for (const MemberMessage &message : page.messages) {
        (void)message.summaryFor(1);
        if (message.isReadOnce()) FUZZ_CHECK(!message.text && message.attachments.isEmpty());
      }
    });
    tryRead([&] {
      const MemberConversationPage page = MemberConversationPage::fromJson(*parsed);
      const QList<MemberConversation> merged = MemberMessagesController::mergeConversations(page.conversations, {});
      // Newest first, with equal times allowed, hence the negated less-than.
      for (qsizetype i = 1; i < merged.size(); ++i) FUZZ_CHECK(!(merged.at(i - 1).updatedAt < merged.at(i).updatedAt));
    });
    tryRead([&] { (void)MemberCallUpdate::fromJson(*parsed); });
    tryRead([&] { (void)MemberCallIceConfig::fromJson(*parsed); });
  }

  const QString name = QString::fromUtf8(input);
  const QString safe = safeAttachmentFileName(name);
  FUZZ_CHECK(!safe.isEmpty());
  // Two dots in a row are refused anywhere in the name, so "a..b" must change too.
  FUZZ_CHECK(!safe.contains(u'/') && !safe.contains(u'\\') && !safe.contains(QStringLiteral("..")));
  for (const QChar c : safe) FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);
  FUZZ_CHECK(safeAttachmentFileName(safe) == safe);
  return 0;
}
