// Attachments of a chat question: which uploads belong to it, their source contract and descriptor,
// and the suggested actions.

#include "account/models/user_info.h"
#include "chat/models/ai_chat_attachment_rules.h"
#include "chat/models/ai_chat_attachments.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;

namespace {
// A null session leaves the field out, while an empty one still writes it. The matching tests need
// both forms, so the check must stay isNull() and not become isEmpty().
AiChatUploadTaskView task(const QString &id, const QString &session = {}) {
  AiChatUploadTaskView t;
  t.uploadRequestId = id;
  t.fileName = QStringLiteral("a.pdf");
  if (!session.isNull()) t.uploadFields.insert(QStringLiteral("chat_session_id"), session);
  return t;
}
// Leaves classification and archive entries at their defaults, so name and content type alone
// decide the result.
AiAttachmentDescriptor named(const QString &name, const QString &type = {}) {
  AiAttachmentDescriptor d;
  d.displayName = name;
  d.contentType = type;
  return d;
}
// The name doubles as request id. An empty error leaves the optional unset, but a blank one such
// as " " is stored, which lets the failure tests cover both.
std::shared_ptr<const files::UploadTask> upload(const QString &name, files::UploadStatus status,
                                               std::optional<qint64> fileId, const QString &error = {}) {
  auto t = std::make_shared<files::UploadTask>();
  t->uploadRequestId = name;
  t->file.name = name;
  t->status = status;
  t->fileId = fileId;
  if (!error.isEmpty()) t->error = error;
  return t;
}
// ok clears just one of the capability's flags, so the entry remains in the list but cannot be
// used.
AiCapability usable(const QString &id, bool ok = true) { return {id, id, true, ok, true}; }
}  // namespace

// The tests call plain functions on hand-built values, so they need neither a service nor a clock.
// Table columns are fetched by name: a renamed column has to change in the _data slot and in its
// test together. Expected Chinese texts are compared exactly, so rewording a message means
// updating its row.
class AiChatAttachmentsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rows set the signals against each other: the context, the session field of the upload and
  // whether the chat queued it. Where one signal must lose, the others are set in its favour.
  void uploadTaskMatches_data() {
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("taskSession");  // null: no field
    QTest::addColumn<QString>("knownContext");  // null: the queue does not know
    QTest::addColumn<bool>("madeByChat");
    QTest::addColumn<bool>("matches");
    // A blank context matches nothing, even with equal sessions and an upload the chat queued
    // itself.
    QTest::newRow("blank context") << "s1" << " " << "s1" << QString() << true << false;
    // A known, different context outweighs the equal session.
    QTest::newRow("other context known") << "s1" << "org_member:7" << "s1" << "personal" << true << false;
    // Session ids are compared trimmed on both sides, and an equal session is enough without the
    // chat having queued the upload.
    QTest::newRow("same session") << " s1 " << "org_member:7" << "s1 " << "org_member:7" << false << true;
    QTest::newRow("other session") << "s1" << "org_member:7" << "s2" << QString() << true << false;
    // A chat without a session does not adopt an upload that already names one, although the chat
    // queued it.
    QTest::newRow("session field, chat has none") << "" << "org_member:7" << "s2" << QString() << true << false;
    // Uploads without a session belong to a question only when the chat queued them itself.
    QTest::newRow("no session, queued by the chat") << "s1" << "org_member:7" << "" << QString() << true << true;
    // Sharing the context is not enough: without a session and without being queued by the chat,
    // the upload stays out of the question.
    QTest::newRow("no session, other upload of the context") << "s1" << "org_member:7" << QString() << "org_member:7" << false << false;
  }
  void uploadTaskMatches() {
    QFETCH(QString, session);
    QFETCH(QString, context);
    QFETCH(QString, taskSession);
    QFETCH(QString, knownContext);
    QFETCH(bool, madeByChat);
    QFETCH(bool, matches);
    const QSet<QString> chatTasks = madeByChat ? QSet<QString>{QStringLiteral("up1")} : QSet<QString>{};
    // Null in the table becomes nullopt, so "not known" reaches the function as something other
    // than a context that differs.
    const std::optional<QString> known = knownContext.isNull() ? std::nullopt : std::optional(knownContext);
    QCOMPARE(aiChatUploadTaskMatchesContext(session, context, task(QStringLiteral("up1"), taskSession), known, chatTasks),
             matches);
  }

  // The identity type decides as well as the id: the external authorization has a well-formed id
  // and is still refused, and the blank id is refused although its type is personal.
  void attachmentsAllowed_data() {
    QTest::addColumn<Json>("context");  // null: no user
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no user") << Json() << false;
    QTest::newRow("personal") << Json{{"contextId", "personal"}, {"identityType", "personal"}} << true;
    QTest::newRow("work") << Json{{"contextId", "org_member:7"}, {"identityType", "org_member"}, {"organizationName", "甲公司"}} << true;
    QTest::newRow("external authorization") << Json{{"contextId", "external_authorization:3"}, {"identityType", "external_authorization"}} << false;
    QTest::newRow("blank id") << Json{{"contextId", " "}, {"identityType", "personal"}, {"displayName", "个人"}} << false;
  }
  void attachmentsAllowed() {
    QFETCH(Json, context);
    QFETCH(bool, allowed);
    // A null context tests the missing user itself, not a user without an identity, so it returns
    // before one is built.
    if (context.is_null()) {
      QCOMPARE(canUseAiChatAttachments(nullptr), allowed);
      return;
    }
    const account::UserInfo user = account::UserInfo::fromJson(Json{{"phonenum", "13800000001"}, {"identityContext", context}});
    QCOMPARE(canUseAiChatAttachments(&user), allowed);
  }

  // The attachment_source field selects a set of defaults. The first part shows which of them the
  // file record may replace, the second which upload fields the source overrides.
  void sourceContract() {
    AiChatUploadTaskView local = task(QStringLiteral("u"));
    local.uploadFields.insert(QStringLiteral("attachment_source"), QStringLiteral("local_upload"));
    AiChatUploadResultView result;
    // Upper case on purpose: the policy is expected in lower case below.
    result.raw = Json{{"newFile", {{"parsePolicy", "EAGER"}}}};
    const auto contract = _aiChatTaskAttachmentSourceContract(local, result);
    QCOMPARE(contract.value("storage_space"), QStringLiteral("cloud"));
    QCOMPARE(contract.value("learning_mode"), QStringLiteral("none"));
    QCOMPARE(contract.value("parse_policy"), QStringLiteral("eager"));  // the file record wins over the default
    QCOMPARE(contract.value("origin_type"), QStringLiteral("chat_upload"));
    QCOMPARE(contract.value("attachment_source"), QStringLiteral("local_upload"));

    AiChatUploadTaskView archive = task(QStringLiteral("u"));
    archive.uploadFields.insert(QStringLiteral("attachment_source"), QStringLiteral("environmental_archive"));
    // Contradicts the archive source. The contract must still report environmental_archive as
    // storage space, so the source wins over this field.
    archive.uploadFields.insert(QStringLiteral("storage_space"), QStringLiteral("cloud"));
    const auto fromArchive = _aiChatTaskAttachmentSourceContract(archive, {});
    QCOMPARE(fromArchive.value("storage_space"), QStringLiteral("environmental_archive"));
    QCOMPARE(fromArchive.value("learning_mode"), QStringLiteral("preprocessed"));
    QCOMPARE(fromArchive.value("parse_policy"), QStringLiteral("preprocess"));
    // An archive file was not uploaded through the chat, so the origin has to be absent, not
    // merely empty.
    QVERIFY(!fromArchive.contains("origin_type"));
    // Without an attachment_source there is nothing to derive, and no defaults are made up.
    QVERIFY(_aiChatTaskAttachmentSourceContract(task(QStringLiteral("u")), {}).isEmpty());
  }

  void descriptor() {
    AiChatUploadResultView result;
    // The display name is the last path segment, percent-decoded and without the query.
    result.fileName = QStringLiteral("https://h/f/%E7%8E%AF%E8%AF%84.zip?x");
    result.category = QStringLiteral(" report ");
    // Archive entries may be plain strings or objects with a name. Both forms are mixed here and
    // have to come out as one list in the same order.
    result.raw = Json{{"meta", {{"detected_content_type", "application/zip"}, {"archive_files", {"a/报告书.pdf", {{"name", "b.docx"}}}}}}};
    const AiAttachmentDescriptor d = buildAiChatAttachmentDescriptor(task(QStringLiteral("u")), result);
    QCOMPARE(d.displayName, QStringLiteral("环评.zip"));
    QCOMPARE(d.contentType, QStringLiteral("application/zip"));
    QCOMPARE(d.classification, QStringLiteral("report"));
    QCOMPARE(d.archiveEntryNames, (QStringList{"a/报告书.pdf", "b.docx"}));
    QCOMPARE(d.kind(), AiAttachmentKind::archive);
    // Being an archive does not rule out being an EIA candidate; the two answers are independent.
    QVERIFY(d.isEiaCandidate());
    // With an empty result, the name falls back to the one the upload task was given.
    QCOMPARE(buildAiChatAttachmentDescriptor(task(QStringLiteral("u")), {}).displayName, QStringLiteral("a.pdf"));
  }

  void kinds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");
    QTest::newRow("xlsb by name") << "a.xlsb" << "" << int(AiAttachmentKind::spreadsheet);
    // The text after the semicolon is a parameter and must not prevent the match. The name has no
    // extension, so the type alone decides.
    QTest::newRow("excel type") << "a" << "application/vnd.ms-excel; x" << int(AiAttachmentKind::spreadsheet);
    QTest::newRow("csv type") << "a" << "text/csv" << int(AiAttachmentKind::spreadsheet);
    QTest::newRow("word type") << "a" << "application/vnd.openxmlformats-officedocument.wordprocessingml.document" << int(AiAttachmentKind::document);
    QTest::newRow("markdown") << "a.markdown" << "" << int(AiAttachmentKind::document);
    // Extensions match regardless of case.
    QTest::newRow("zip") << "a.ZIP" << "" << int(AiAttachmentKind::archive);
    QTest::newRow("image") << "a.png" << "image/png" << int(AiAttachmentKind::other);
  }
  void kinds() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, kind);
    QCOMPARE(int(named(name, type).kind()), kind);
  }

  void suggestions_data() {
    using I = AiAttachmentActionId;
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QList<int>>("actions");
    // Offering every capability used in this table shows that a missing action was left out
    // because of the files, not for lack of a capability.
    const QStringList all = {"spreadsheet", "chart", "archive_search", "eia_review", "document_generation"};
    QTest::newRow("nothing attached") << QStringList{} << all << QList<int>{};
    // The list is compared in order, so the sequence of the suggestions is part of the contract.
    // Three different sheet extensions still count as one group.
    QTest::newRow("three sheets") << QStringList{"a.xlsx", "b.csv", "c.ods"} << all
                                  << QList<int>{int(I::analyzeSpreadsheet), int(I::fillSpreadsheet), int(I::createChart), int(I::customSpreadsheet)};
    // Without the chart capability only the chart action drops out; the other three depend on
    // spreadsheet.
    QTest::newRow("sheets without chart") << QStringList{"a.xlsx"} << QStringList{"spreadsheet"}
                                          << QList<int>{int(I::analyzeSpreadsheet), int(I::fillSpreadsheet), int(I::customSpreadsheet)};
    // A mixed selection loses the spreadsheet actions, although the capability is there. Only the
    // summary remains, and the next row shows that it needs archive_search.
    QTest::newRow("sheet and pdf") << QStringList{"a.xlsx", "b.pdf"} << QStringList{"spreadsheet", "archive_search"}
                                   << QList<int>{int(I::summarize)};
    QTest::newRow("sheet and pdf, no search") << QStringList{"a.xlsx", "b.pdf"} << QStringList{"spreadsheet"} << QList<int>{};
    QTest::newRow("eia report") << QStringList{"环评报告书.pdf"} << all
                                << QList<int>{int(I::summarize), int(I::eiaReview), int(I::createDocument), int(I::createPresentation)};
    // The capability is listed but unusable, which must have the same effect as not having it.
    QTest::newRow("unusable capability") << QStringList{"a.pdf"} << QStringList{"off"} << QList<int>{};
  }
  void suggestions() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, capabilities);
    QFETCH(QList<int>, actions);
    QList<AiAttachmentDescriptor> descriptors;
    for (const QString &n : names) descriptors << named(n);
    QList<AiCapability> caps;
    // "off" is a marker of this table: it becomes archive_search with its usable flag cleared.
    for (const QString &c : capabilities) caps << usable(c == u"off" ? QStringLiteral("archive_search") : c, c != u"off");
    QList<int> got;
    // Both steps run in sequence, so the expected lists hold what is left after scoping, not the
    // raw suggestions.
    for (const auto &a : scopeAiAttachmentActionsToCapability(suggestAiAttachmentActions(descriptors, caps))) got << int(a.id);
    QCOMPARE(got, actions);
  }

  // Spot checks of the fixed action table, with one action that asks the user for a requirement
  // first and one that does not.
  void catalogue() {
    const AiAttachmentAction &fill = AiAttachmentAction::of(AiAttachmentActionId::fillSpreadsheet);
    QCOMPARE(fill.label, QStringLiteral("智能填表"));
    QCOMPARE(fill.capabilityId, QStringLiteral("spreadsheet"));
    QVERIFY(fill.asksRequirement);
    QVERIFY(!AiAttachmentAction::of(AiAttachmentActionId::createChart).asksRequirement);
  }

  void workflowFileKind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("classification");
    QTest::addColumn<int>("kind");
    using K = AiChatWorkflowFileKind;
    QTest::newRow("xlsx") << "监测数据.XLSX" << "" << int(K::spreadsheet);
    // The extension is judged first: a CSV remains a spreadsheet even when name and classification
    // both speak of a report.
    QTest::newRow("csv named like a report") << "环评报告书.csv" << "环评报告" << int(K::spreadsheet);
    // The name says nothing here, so the classification alone makes it a report. The next row has
    // only a telling name and gets no further than candidate.
    QTest::newRow("classified report") << "附件1.pdf" << "环评报告/报告书" << int(K::eiaReport);
    QTest::newRow("named candidate") << "XX项目环境影响报告表.docx" << "" << int(K::eiaCandidate);
    QTest::newRow("eia archive") << "EIA-2024.zip" << "" << int(K::eiaCandidate);
    QTest::newRow("plain document") << "会议纪要.pdf" << "合同" << int(K::other);
    // Name and classification both point to a report, but an image is no document type that can be
    // reviewed.
    QTest::newRow("image named like a report") << "环评.png" << "环评报告" << int(K::other);
    // Without an extension the telling name is not enough.
    QTest::newRow("no extension") << "环评" << "" << int(K::other);
  }
  void workflowFileKind() {
    QFETCH(QString, name);
    QFETCH(QString, classification);
    QFETCH(int, kind);
    // The leading 1 is an arbitrary file id that fills the aggregate.
    QCOMPARE(int(recognizeAiChatWorkflowFileKind({1, name, classification})), kind);
  }

  // A card id joins message id, kind, file id and the position in the input list. The file 13
  // stands at index 2, giving m1_eiaReview_13_2. The photo at index 1 yields no card but still
  // uses up its index, so positions do not count cards.
  void detectWorkflows_data() {
    QTest::addColumn<QString>("messageId");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("message id") << " m1 " << QStringList{"m1_spreadsheet_11_0", "m1_eiaReview_13_2", "m1_eiaReview_14_3"};
    // A blank message id is replaced by the word message, so the ids keep their four parts.
    QTest::newRow("blank message id")
        << " " << QStringList{"message_spreadsheet_11_0", "message_eiaReview_13_2", "message_eiaReview_14_3"};
  }
  void detectWorkflows() {
    QFETCH(QString, messageId);
    QFETCH(QStringList, ids);
    const QList<AiChatWorkflowFile> files = {{11, QStringLiteral("a.xlsx"), {}},
                                             {12, QStringLiteral("photo.jpg"), QStringLiteral("环评报告")},
                                             {13, QStringLiteral("b.pdf"), QStringLiteral("环评报告")},
                                             {14, QStringLiteral("环境影响报告书.docx"), {}}};
    const QList<AiChatWorkflow> cards = detectAiChatWorkflows(files, messageId, QStringLiteral("  帮我看看 "));
    QStringList got;
    for (const AiChatWorkflow &c : cards) got << c.id;
    QCOMPARE(got, ids);
    // at() is in range here: a wrong number of cards has already ended the test at the id
    // comparison.
    QCOMPARE(cards.at(0).kind, AiChatWorkflowKind::spreadsheet);
    QCOMPARE(cards.at(1).kind, AiChatWorkflowKind::eiaReview);
    for (const AiChatWorkflow &c : cards) {
      QCOMPARE(c.status, AiChatWorkflowStatus::ready);
      QCOMPARE(c.files.size(), 1);
      QCOMPARE(c.recognitionPrompt, QStringLiteral("帮我看看"));
      // A detected card is only an offer. It has no task, context or session yet, and a status
      // refresh refuses a card without them.
      QVERIFY(c.taskId.isEmpty() && c.contextId.isEmpty() && c.chatSessionId.isEmpty());
      QVERIFY(!c.spreadsheetAction);
    }
    QCOMPARE(cards.at(2).files.first().fileId, 14);
    QVERIFY(detectAiChatWorkflows({}, messageId, {}).isEmpty());
  }

  void selectionLimit_data() {
    QTest::addColumn<int>("existingImages");
    QTest::addColumn<int>("existingFiles");
    QTest::addColumn<bool>("imagePicker");
    QTest::addColumn<QStringList>("picked");
    QTest::addColumn<QString>("message");  // null: allowed
    // 4 existing plus 2 picked makes 6, the most allowed. The .bin names show that the image
    // picker counts its picks as images whatever they are called.
    QTest::newRow("six images") << 4 << 0 << true << QStringList{"a.bin", "b.bin"} << QString();
    // The general picker has to recognise the image by its extension, in any case, to reach 6 + 1
    // = 7.
    QTest::newRow("seventh image") << 6 << 0 << false << QStringList{"c.WEBP"} << "每轮最多添加 6 张图片";
    QTest::newRow("image picker counts every pick") << 5 << 0 << true << QStringList{"x", "y"} << "每轮最多添加 6 张图片";
    // 2 images, 7 files and 1 pick make exactly 10. The next row starts with one file more and
    // reaches 11, with the image limit still far off.
    QTest::newRow("ten items") << 2 << 7 << false << QStringList{"z.pdf"} << QString();
    QTest::newRow("eleventh item") << 2 << 8 << false << QStringList{"z.pdf"} << "每轮文件和图片共限 10 项";
  }
  void selectionLimit() {
    QFETCH(int, existingImages);
    QFETCH(int, existingFiles);
    QFETCH(bool, imagePicker);
    QFETCH(QStringList, picked);
    QFETCH(QString, message);
    QStringList existing;
    for (int i = 0; i < existingImages; ++i) existing << QStringLiteral("p%1.jpg").arg(i);
    for (int i = 0; i < existingFiles; ++i) existing << QStringLiteral("f%1.pdf").arg(i);
    const auto got = aiChatSelectionLimitMessage(
        existing, imagePicker ? AiChatFilePickerKind::image : AiChatFilePickerKind::attachment, picked);
    QCOMPARE(got.value_or(QString()), message);
    // Qt treats a null and an empty QString as equal, so the comparison above would accept an
    // empty message where none is allowed. Checking has_value() closes that gap.
    QCOMPARE(got.has_value(), !message.isNull());
  }

  void failureReason_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fileId");  // 0: none
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no error, sheet") << "a.xlsx" << 0 << "" << "表格上传失败，请重试";
    // A blank error counts as no error. The file id means the upload itself succeeded, so the text
    // speaks of processing again, not of a failed upload.
    QTest::newRow("no error, stored") << "a.pdf" << 5 << " " << "附件处理失败，可重新处理。";
    QTest::newRow("too large") << "a.pdf" << 0 << "HTTP 413 Payload Too Large" << "文件过大，请压缩或拆分后重试";
    QTest::newRow("connection") << "a.pdf" << 0 << "SocketException: Connection reset" << "网络连接中断，请重试";
    QTest::newRow("time-out") << "a.pdf" << 0 << "request timed out" << "上传超时，请重试";
    QTest::newRow("signed out") << "a.pdf" << 0 << "401 Unauthorized" << "登录状态已失效，请重新登录";
    QTest::newRow("corrupt sheet") << "a.xls" << 0 << "invalid BIFF record" << "表格内容无法读取，请确认文件未损坏后重试";
    // The same error as in the row above, but for a PDF. The spreadsheet explanation applies only
    // to sheets, so the short text passes through unchanged.
    QTest::newRow("corrupt non-sheet stays") << "a.pdf" << 0 << "invalid BIFF record" << "invalid BIFF record";
    QTest::newRow("sheet format") << "a.ods" << 0 << "unsupported format" << "当前表格格式无法处理，请另存为 XLSX 或 CSV 后重试";
    QTest::newRow("server") << "a.pdf" << 0 << "Internal Server Error" << "服务器暂时无法处理，请稍后重试";
    // Text with a line break is not shown to the user; the general upload message takes its place.
    QTest::newRow("multi-line") << "a.pdf" << 0 << "boom\nline" << "上传失败，请重试";
    // A database error is technical text and is hidden as well. With file id 7 the replacement is
    // the processing message.
    QTest::newRow("technical") << "a.pdf" << 7 << "SQLSTATE[23000]" << "附件处理失败，可重新处理。";
    QTest::newRow("readable") << "a.pdf" << 0 << "文件名含有非法字符" << "文件名含有非法字符";
  }
  void failureReason() {
    QFETCH(QString, name);
    QFETCH(int, fileId);
    QFETCH(QString, error);
    QFETCH(QString, reason);
    // 0 in the table stands for no file id and has to become nullopt, because having an id changes
    // the wording.
    const auto task = upload(name, files::UploadStatus::failed, fileId > 0 ? std::optional<qint64>(fileId) : std::nullopt,
                             error);
    QCOMPARE(aiChatAttachmentFailureReason(*task), reason);
  }

  void blockingMessage_data() {
    QTest::addColumn<int>("rows");  // which fixture
    QTest::addColumn<QString>("message");
    QTest::newRow("all stored") << 0 << QString();
    // The failure has to win over the upload still running, which the fixture lists before it.
    // Following list order would give the "still processing" message instead.
    QTest::newRow("failed upload first") << 1 << "上传失败，请重试";
    QTest::newRow("still uploading") << 2 << "附件处理中，请稍后发送";
    QTest::newRow("deleted on the service") << 3 << "附件已不可用，请移除后重新上传";
    QTest::newRow("eleven") << 4 << "每轮最多添加 10 个附件";
    // The upload failed in processing, but file id 4 shows that it is stored, so sending is not
    // blocked.
    QTest::newRow("processing failed but stored") << 5 << QString();
  }
  void blockingMessage() {
    QFETCH(int, rows);
    QFETCH(QString, message);
    using S = files::UploadStatus;
    // Present in every fixture as an attachment without problems, so a message must come from the
    // tasks added after it.
    QList<std::shared_ptr<const files::UploadTask>> tasks = {upload("a.pdf", S::completed, 1)};
    if (rows == 1) tasks << upload("b.pdf", S::uploading, std::nullopt) << upload("c.pdf", S::failed, std::nullopt);
    if (rows == 2) tasks << upload("b.pdf", S::uploading, std::nullopt);
    if (rows == 3) tasks << upload("gone.pdf", S::completed, 9);
    if (rows == 4) {
      // Ten more on top of the first make 11, one above the limit of 10. Their ids run from 10 to
      // 19 and do not collide with 1.
      for (int i = 0; i < 10; ++i) tasks << upload(QStringLiteral("n%1.pdf").arg(i), S::completed, 10 + i);
    }
    if (rows == 5) tasks << upload("d.pdf", S::failed, 4, QStringLiteral("processing failed"));
    // The callback says whether a stored file still exists. gone.pdf is completed and has an id,
    // so only this answer can block it.
    const auto got = aiChatAttachmentBlockingMessage(tasks, [](const files::UploadTask &t) { return t.file.name != u"gone.pdf"; });
    QCOMPARE(got.value_or(QString()), message);
    QCOMPARE(got.has_value(), !message.isNull());
  }
};

VELTRO_TEST_MAIN(AiChatAttachmentsTest)
#include "ai_chat_attachments_test.moc"
