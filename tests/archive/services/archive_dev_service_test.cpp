// The archive repository against the development service's demo archive, signed in as a demo
// account: the overview, issues and their receipts, the directory reorganisation, a task retry and
// the inspection workbench go through end to end.

#include "await_task.h"
#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "foundation/store/snapshot_store.h"
#include "outcome.h"
#include "account/providers/auth_provider.h"
#include "routes.h"
#include "archive/services/environmental_archive_repository.h"
#include "test_main.h"

#include <QRegularExpression>

using namespace veltro;
using namespace veltro::archive;
using namespace veltro::test;

// Drives the real repository over HTTP against an in-process development service, so requests,
// parsing and the service's stored state are tested together. Before every test and data row, init
// starts a new service with its demo data, points the build configuration at it and signs in; the
// tests then build a repository on that account and pass the context id it yielded. Several tests
// change the service's state directly, to set how long tasks take or to plant a file, and then
// look at the result through the repository. Later steps in a test often depend on what earlier
// ones wrote.
class ArchiveDevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // The snapshot store is not part of the service, so it is emptied here; otherwise file
    // metadata kept from an earlier test could answer in place of the new service.
    store::SnapshotStore(QStringLiteral("file_metadata")).removeAll();
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    dev::registerFileRoutes(*m_service);
    dev::registerArchiveRoutes(*m_service);
    // The reorganisation finishes at once unless a test asks for its running state.
    m_service->state().document(QStringLiteral("archive_settings")) = {{"directoryTaskMs", 0}};
    // Port 0 lets the system pick a free port, so the origin is known only after listening. The
    // override therefore follows it, and comes before the login that needs it.
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
    m_auth = std::make_unique<account::AuthProvider>();
    awaitTask(m_auth->login(QStringLiteral("13800000001"), QStringLiteral("Demo@2026"),
                            account::AgreementConsentPayload(QDateTime::currentDateTime(), QStringLiteral("desk-test"))));
    QVERIFY(m_auth->isIdentityContextReady());
    m_context = m_auth->currentIdentityContextId().value_or(QString());
  }
  // The account goes first, while the service it talks to still exists, and the override is
  // dropped last.
  void cleanup() {
    m_auth.reset();
    m_service.reset();
    BuildConfig::clearOverrides();
  }

  // Follows one archive through a whole session: read the overview and issues, settle two issues,
  // retry a task, reorganise the directory, then load the overview again to see that all of it was
  // stored.
  void demoArchive() {
    ApiEnvironmentalArchiveRepository repository(*m_auth);
    const auto overview = run(repository.loadOverview(m_context));
    EXPECT_VALUE(overview);
    QCOMPARE(overview->value->logicalViews.size(), 3);
    QCOMPARE(overview->value->logicalViews.at(2).parentId, std::optional<QString>("dimension:permits"));
    // The count is kept by the repository from the overview it has just loaded, so loadOverview
    // has to come first.
    QCOMPARE(repository.openIssueCount(), std::optional<qint64>(4));
    QCOMPARE(overview->value->processingTasks.at(0).recoveryDetail(), QStringLiteral("文件内容未能读取，尚未完成整理。"));
    // The reviewed issue and the conclusion quote the demo permit PDF at page 2, in a region.
    const ArchiveIssue &reviewed = overview->value->issues.at(3);
    QCOMPARE(reviewed.reviewState(), QStringLiteral("reviewed"));
    QCOMPARE(reviewed.reviewEvidence().size(), 1);
    const EvidenceLocator quote = reviewed.reviewEvidence().at(0).locator;
    QCOMPARE(quote.fileId, *reviewed.fileId);
    QCOMPARE(quote.pageNumber, std::optional<qint64>(2));
    // The region must be present and flagged as normalized; the pointer-like test comes first so
    // that a missing region fails the check instead of being dereferenced.
    QVERIFY(quote.ocrRegion && quote.ocrRegion->normalized);
    QCOMPARE(reviewed.fileName, QStringLiteral("排污许可证（演示）.pdf"));
    const ArchiveConclusion &conclusion = overview->value->conclusions.at(0);
    QCOMPARE(conclusion.fileId, reviewed.fileId);
    QCOMPARE(conclusion.evidence.at(0).pageNumber, std::optional<qint64>(2));

    const auto issues = run(repository.loadIssues(m_context, 0));
    EXPECT_VALUE(issues);
    QCOMPARE(issues->value->size(), 4);
    // The issue id is taken from the loaded list. Each write carries its own request id, req-1 to
    // req-3.
    EXPECT_VALUE(run(repository.updateIssue(m_context, QStringLiteral("dismiss"), issues->value->at(1).issueId,
                                            QStringLiteral("已换证"), QStringLiteral("req-1"))));
    EXPECT_VALUE(run(repository.repairIntegrity(m_context, 1, QStringLiteral("3"), QStringLiteral("req-2"))));
    EXPECT_VALUE(run(repository.retryTask(m_context, QStringLiteral("task-1"))));
    const auto directory = run(repository.reorganizeDirectory(m_context, QStringLiteral("req-3")));
    EXPECT_VALUE(directory);
    // With a task length of 0 the answer already describes the finished work: 2 directories, 2
    // files and the names of the new directories.
    QCOMPARE(directory->value->completionSummary(),
             QStringLiteral("已形成 2 个目录，整理 2 份资料；新增：许可与手续、监测与台账"));

    const auto reloaded = run(repository.loadOverview(m_context));
    EXPECT_VALUE(reloaded);
    // Four open issues less the one dismissed and the one repaired leave 2. The number changes
    // only with this reload, which also shows the retried task as ready.
    QCOMPARE(repository.openIssueCount(), std::optional<qint64>(2));
    QCOMPARE(reloaded->value->processingTasks.at(0).state, ArchiveProcessingState::ready);
    QVERIFY(reloaded->value->directoryTask && reloaded->value->directoryTask->isCompleted());
  }

  // With its usual length the reorganisation answers running and the overview shows it running
  // until its time is up.
  void aReorganisationRunsForAWhile() {
    // The assignment replaces the whole settings document. One minute is far longer than the test
    // takes, so the task cannot finish between the two reads.
    m_service->state().document(QStringLiteral("archive_settings")) = {{"directoryTaskMs", 60000}};
    ApiEnvironmentalArchiveRepository repository(*m_auth);
    const auto directory = run(repository.reorganizeDirectory(m_context, QStringLiteral("req-1")));
    EXPECT_VALUE(directory);
    QVERIFY(directory->value->isActive());
    QCOMPARE(directory->value->stageLabel(), QStringLiteral("正在分析关系"));
    const auto running = run(repository.loadOverview(m_context));
    EXPECT_VALUE(running);
    QVERIFY(running->value->directoryTask && running->value->directoryTask->isActive());
    // Shortening the length to 0 finishes the task that is already running: the service compares
    // the time with the current setting when the overview is read, so the test need not wait a
    // minute.
    m_service->state().document(QStringLiteral("archive_settings")) = {{"directoryTaskMs", 0}};
    const auto done = run(repository.loadOverview(m_context));
    EXPECT_VALUE(done);
    QVERIFY(done->value->directoryTask && done->value->directoryTask->isCompleted());
  }

  // The search lists what matches its words and the directory opened, and each directory counts
  // what opening it lists.
  void searchFiltersByQueryAndDirectory_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QStringList>("names");
    // An empty view means no directory filter. The expected names may be in any order, since both
    // lists are sorted before they are compared.
    QTest::newRow("a word") << "许可" << "" << QStringList{"排污许可证（演示）.pdf", "排污许可证（副本）.pdf"};
    QTest::newRow("another word") << "巡检" << "" << QStringList{"巡检记录（演示）.txt"};
    QTest::newRow("nothing matches") << "无此资料" << "" << QStringList{};
    QTest::newRow("a directory") << "" << "dimension:permits-license"
                                 << QStringList{"排污许可证（演示）.pdf", "排污许可证（副本）.pdf"};
    // Both conditions apply together: only files of the monitoring directory whose match is 台账 are
    // listed, which makes three.
    QTest::newRow("a word in a directory") << "台账" << "dimension:monitoring"
                                           << QStringList{"排放台账（演示）.xlsx", "旧版台账（演示）.xls", "危险废物管理台账2025.xlsx"};
  }
  void searchFiltersByQueryAndDirectory() {
    QFETCH(QString, query);
    QFETCH(QString, view);
    QFETCH(QStringList, names);
    ApiEnvironmentalArchiveRepository repository(*m_auth);
    // An empty view column is turned into std::nullopt, so the search runs without a directory
    // instead of with an empty id. The query is passed as it is, even when empty.
    const auto page = run(repository.search(m_context, query, view.isEmpty() ? std::nullopt : std::optional<QString>(view)));
    EXPECT_VALUE(page);
    QStringList found;
    for (const ArchiveMaterial &item : page->value->items) found << item.displayName;
    found.sort();
    names.sort();
    QCOMPARE(found, names);
    for (const ArchiveMaterial &item : page->value->items) QVERIFY(!item.updatedAt.isEmpty());
    // The directory's count covers everything in it, so it can be compared only when no word
    // narrows the list. That leaves the "a directory" row, where the count must be 2.
    if (view.isEmpty() || !query.isEmpty()) return;
    const auto overview = run(repository.loadOverview(m_context));
    EXPECT_VALUE(overview);
    for (const ArchiveLogicalView &directory : overview->value->logicalViews) {
      if (directory.viewId == view) QCOMPARE(directory.count, qint64(names.size()));
    }
  }

  // A file the workspace may not read is not found, so nothing picked from a search shows as a name
  // that cannot be read ("重试名称").
  void searchListsOnlyReadableFiles() {
    ApiEnvironmentalArchiveRepository repository(*m_auth);
    EXPECT_VALUE(
        run(repository.search(m_context, QStringLiteral("（演示）"), std::nullopt)));  // the space with its seeds
    // This is a reference into the service's live state, so the entry added below is seen by the
    // next search. The files are stored per context, under the same id the repository sends.
    Json &space = m_service->state().document(QStringLiteral("files"))[m_context.toStdString()];
    QVERIFY(space.is_object() && space.contains("files"));
    // The name contains the searched （演示） and the file is ready and not trashed, so the forbidden
    // flag is what must keep it out of the result.
    space["files"].push_back(Json{{"id", 770001},
                                  {"name", "内部审计报告（演示）.pdf"},
                                  {"size", 4096},
                                  {"status", "ready"},
                                  {"trashed", false},
                                  {"forbidden", true}});
    const auto page = run(repository.search(m_context, QStringLiteral("（演示）"), std::nullopt));
    EXPECT_VALUE(page);
    // Without this check an empty page would pass the loop below without proving anything.
    QVERIFY(!page->value->items.isEmpty());
    for (const ArchiveMaterial &item : page->value->items)
      QVERIFY2(item.fileId != 770001, qPrintable(item.displayName));
  }

  // Reads the demo workbench, starts a review and a report, then reads it again. The review is
  // still waiting at that point while the report is finished, so the second overview shows both
  // states at once.
  void inspectionWorkbench() {
    ApiEnvironmentalArchiveRepository repository(*m_auth);
    const auto first = run(repository.inspectionOverview(m_context));
    EXPECT_VALUE(first);
    QCOMPARE(first->value->nodes.size(), 7);
    // Node 6 is the disclosure node, the one reviewed below; it starts unreviewed so that its
    // change of state can be seen.
    QCOMPARE(first->value->nodes.at(6).stateLabel(), QStringLiteral("未核查"));
    // The demo nodes show the other states.
    QCOMPARE(first->value->nodes.at(2).stateLabel(), QStringLiteral("待补资料"));
    QCOMPARE(first->value->nodes.at(3).stateLabel(), QStringLiteral("需更新"));
    QCOMPARE(first->value->nodes.at(4).error, std::optional<QString>(QStringLiteral("监测报告解析失败，请重新上传。")));
    // The permit check is headed by the signed-in enterprise.
    const Json procedures = first->value->nodes.at(0).result.value_or(Json());
    QCOMPARE(QString::fromStdString(procedures["permitReview"]["targetName"].get<std::string>()), QStringLiteral("青禾环境科技有限公司"));
    // A successful answer means only that the review was accepted. Its progress has to be read
    // from a later overview.
    EXPECT_VALUE(run(repository.reviewInspection(m_context, QList<qint64>{1}, QStringLiteral("disclosure"), QString(),
                                                 QStringLiteral("r1"), QString())));
    EXPECT_VALUE(run(repository.createInspectionReport(m_context, QString(), QStringLiteral("r2"), QString())));
    const auto after = run(repository.inspectionOverview(m_context));
    EXPECT_VALUE(after);
    // A review runs through its stages (about 15 s) before its result.
    QCOMPARE(after->value->nodes.at(6).stateLabel(), QStringLiteral("等待核查"));
    // One waiting node is enough to make the workbench busy, although the report is already
    // complete.
    QVERIFY(after->value->busy());
    QCOMPARE(after->value->report.stageLabel(), QStringLiteral("核查完成"));
    // The summary has a body: the reviewed nodes with their summaries, and a readable time.
    const QString markdown = QString::fromStdString(after->value->report.result.value_or(Json())["markdown"].get<std::string>());
    // The heading, the blank line and the summary are matched as one piece, so a heading without
    // its text fails. The second argument prints the whole markdown on failure.
    QVERIFY2(markdown.contains(QStringLiteral("## 环保手续\n\n手续齐全，许可证在有效期内。")), qPrintable(markdown));
    QVERIFY(markdown.contains(QStringLiteral("第7批联单缺接收签章")));
    // A raw timestamp such as 2026-01-05T09:30 must not reach the reader; the next check wants the
    // form 2026-01-05 09:30, ending at the minute.
    QVERIFY(!markdown.contains(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT"))));
    QVERIFY(markdown.contains(QRegularExpression(QStringLiteral("生成时间：\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\n"))));
  }

  // The files a review was asked for become the node's materials once it completes, so the
  // workbench stops saying that the choice differs from the last result.
  void aReviewOfChosenFilesKeepsThemAsTheMaterials() {
    // The whole document is replaced, so directoryTaskMs is repeated here. With steps of 0 ms a
    // review is complete by the next overview, with no waiting.
    m_service->state().document(QStringLiteral("archive_settings")) = {{"directoryTaskMs", 0}, {"reviewStepMs", 0}};
    ApiEnvironmentalArchiveRepository repository(*m_auth);
    // Loads a new overview on each call and returns the file ids of the disclosure node. A failed
    // load gives an empty list and a node that is not completed gives -1; neither equals an
    // expected list, so both fail the comparison.
    const auto materialIds = [&] {
      const auto overview = run(repository.inspectionOverview(m_context));
      QList<qint64> ids;
      if (!overview->value) return ids;
      const InspectionNode &node = overview->value->nodes.at(6);
      if (node.key != u"disclosure" || node.state != u"completed") return QList<qint64>{-1};
      for (const ArchiveMaterial &material : node.materials) ids << material.fileId;
      return ids;
    };
    EXPECT_VALUE(run(repository.reviewInspection(m_context, QList<qint64>{2, 1}, QStringLiteral("disclosure"), QString(),
                                                 QStringLiteral("r1"), QString())));
    // The ids come back in the order they were asked for, 2 before 1, not sorted.
    QCOMPARE(materialIds(), (QList<qint64>{2, 1}));
    EXPECT_VALUE(run(repository.reviewInspection(m_context, QList<qint64>{5}, QStringLiteral("disclosure"), QString(),
                                                 QStringLiteral("r2"), QString())));
    // The second review replaces the materials of the first: the list is 5 alone, not 2, 1 and 5.
    QCOMPARE(materialIds(), (QList<qint64>{5}));
  }


 private:
  // Declared before the account, so that the account is destroyed first even when cleanup has not
  // run.
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<account::AuthProvider> m_auth;
  // Empty if the account has no current context. It is used both as the argument of the repository
  // calls and as the key into the service's files.
  QString m_context;
};

VELTRO_TEST_MAIN(ArchiveDevServiceTest)
#include "archive_dev_service_test.moc"
