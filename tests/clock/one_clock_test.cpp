// One clock on screen: every formatter of a time a user reads gives the same wall time for the same
// instant, UTC+8 whatever the machine's zone (this test runs with TZ=America/New_York), so a list and
// its messages, a chart's axis and its tooltip, never disagree. And no screen formats a time in the
// machine's zone behind the foundation's back.
#include "test_main.h"

#include "business/widgets/enterprise_power_chart.h"
#include "chat/models/ai_chat_session.h"
#include "chat/screens/ai_chat_message_item.h"
#include "devices/models/smart_device_texts.h"
#include "devices/widgets/device_chart_rules.h"
#include "expert/models/ai_expert_text.h"
#include "files/controllers/transfer_center_state.h"
#include "files/models/upload_models.h"
#include "members/widgets/member_chat_bubble.h"
#include "monitoring/utils/chart_timestamp.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/dialogue_sidebar_rows.h"
#include "work/models/work_session_display.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <functional>

using namespace veltro;

namespace {

// 2026-12-28 13:41:38 at UTC+8; 00:41:38 in New York.
const QString kRaw = QStringLiteral("2026-12-28T05:41:38Z");
QDateTime instant() { return QDateTime(QDate(2026, 12, 28), QTime(5, 41, 38), Qt::UTC); }

using Formatter = std::function<QString()>;

}  // namespace

Q_DECLARE_METATYPE(Formatter)

class OneClockTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // The machine's zone is not the business zone, else every formatter would pass by chance.
    QVERIFY2(QTimeZone::systemTimeZone().offsetFromUtc(instant()) != 8 * 3600, "run with TZ=America/New_York");
  }

  void everyFormatterShowsTheSameWallTime_data() {
    QTest::addColumn<Formatter>("format");
    QTest::addColumn<QString>("expected");
    const QDateTime at = instant();
    const QDateTime atLocal = at.toLocalTime();  // the same instant as the machine's zone holds it
    QTest::newRow("chat message") << Formatter([at] { return chat::formatAiChatMessageTime(at); }) << QStringLiteral("2026-12-28 13:41");
    QTest::newRow("chat message, local instant") << Formatter([atLocal] { return chat::formatAiChatMessageTime(atLocal); })
                                                 << QStringLiteral("2026-12-28 13:41");
    QTest::newRow("chat session list") << Formatter([] {
      const auto session = chat::AiChatSidebarSession::fromJson(Json{{"id", "s1"}, {"updated_at", kRaw.toStdString()}});
      return session ? session->timeLabel : QString();
    }) << QStringLiteral("12-28 13:41");
    QTest::newRow("work message") << Formatter([at] { return work::formatWorkMessageTime(at); }) << QStringLiteral("2026-12-28 13:41");
    QTest::newRow("work session list") << Formatter([at] { return work::dialogueWallTime(at).toString(QStringLiteral("MM-dd HH:mm")); })
                                       << QStringLiteral("12-28 13:41");
    QTest::newRow("member message") << Formatter([at] { return members::memberMessageTimeText(at); }) << QStringLiteral("13:41");
    QTest::newRow("expert message") << Formatter([at] { return expert::_formatMessageTime(at); }) << QStringLiteral("13:41");
    QTest::newRow("expert session list") << Formatter([] { return expert::_formatSessionListTime(kRaw); })
                                         << QStringLiteral("2026-12-28 13:41:38");
    QTest::newRow("chart tooltip") << Formatter([at] { return monitoring::chartTimestamp(at); }) << QStringLiteral("2026-12-28 13:41:38");
    QTest::newRow("business time") << Formatter([at] { return records::enterpriseDate(at); }) << QStringLiteral("2026-12-28 13:41");
    QTest::newRow("power curve axis") << Formatter([at] {
      return business::enterprisePowerTimeLabel(double(at.toMSecsSinceEpoch()), 3600000.0);
    }) << QStringLiteral("13:41");
    QTest::newRow("smart device time") << Formatter([at] { return devices::smartTime(at); }) << QStringLiteral("12-28 13:41:38");
    QTest::newRow("device chart time") << Formatter([] { return devices::formatChartTime(kRaw); }) << QStringLiteral("2026-12-28 13:41:38");
    QTest::newRow("device chart axis") << Formatter([] { return devices::formatChartTime(kRaw, false); }) << QStringLiteral("13:41");
    QTest::newRow("device activity") << Formatter([] { return devices::recentActiveText(kRaw); }) << QStringLiteral("12-28 13:41");
    QTest::newRow("station tooltip") << Formatter([] { return devices::formatMetricTime(kRaw); }) << QStringLiteral("2026-12-28 13:41:38");
    QTest::newRow("upload history row") << Formatter([] {
      files::UploadHistoryItem item;
      item.id = 7;
      item.displayName = QStringLiteral("a.pdf");
      item.status = QStringLiteral("completed");
      item.createdAt = kRaw;
      files::TransferRowInput input;
      input.tab = files::TransferCenterState::kUploads;
      input.history = {item};
      const QList<files::TransferRow> rows = files::transferRows(input);
      return rows.isEmpty() ? QString() : rows.first().detail;
    }) << QStringLiteral("2026-12-28 13:41");
  }
  void everyFormatterShowsTheSameWallTime() {
    QFETCH(Formatter, format);
    QFETCH(QString, expected);
    QCOMPARE(format(), expected);
  }

  // A time the service sends is shown formatted; the text as received stays in the tooltip.
  void aTimeAsReceivedKeepsItsTextInTheTooltip() {
    files::UploadHistoryItem item;
    item.id = 7;
    item.displayName = QStringLiteral("a.pdf");
    item.createdAt = kRaw;
    files::TransferRowInput input;
    input.tab = files::TransferCenterState::kUploads;
    input.history = {item};
    const QList<files::TransferRow> rows = files::transferRows(input);
    QCOMPARE(rows.size(), 1);
    QVERIFY2(!rows.first().detail.contains(QLatin1Char('T')), qPrintable(rows.first().detail));
    QCOMPARE(rows.first().receivedTime, kRaw);
  }

  // The machine's zone formats no time a user reads: such a text goes through the foundation's UTC+8
  // helpers. (Times sent to the service, file names and the date pickers' "today" are not read as
  // times on screen and do not format through these calls.)
  void noScreenFormatsInTheMachinesZone() {
    static const QRegularExpression local(QStringLiteral(R"(toLocalTime\(\)\s*\.\s*(toString|time\(\)|date\(\)\.toString))"));
    QStringList offenders;
    QDirIterator it(QStringLiteral(VELTRO_APP_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(file.readAll());
      if (local.match(text).hasMatch()) offenders << path.mid(path.indexOf(QStringLiteral("/app/")) + 1);
    }
    QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QStringLiteral(", "))));
  }
};

VELTRO_TEST_MAIN(OneClockTest)
#include "one_clock_test.moc"
