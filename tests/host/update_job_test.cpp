// The update job: the request file format, the named mutexes and status files under it, and the
// update helper run as a process against a fake installer and a fake host.

#include "host/system_services.h"
#include "test_main.h"
#include "test_files.h"
#include "update_helper.h"
#include "update_request.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <csignal>
#include <filesystem>
#include <signal.h>

namespace ph = veltro::platform::host;
namespace update = veltro::update;
namespace fs = std::filesystem;

using veltro::test::readFile;

namespace {

QByteArray toBytes(const std::vector<std::uint8_t> &v) { return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size())); }
std::vector<std::uint8_t> fromBytes(const QByteArray &b) { return {b.begin(), b.end()}; }

// The expected digest comes from Qt, not from the ph functions under test. SHA-256 gives 32 bytes,
// and std::copy relies on the digest having room for them.
ph::Sha256Digest digestOf(const QByteArray &bytes) {
  const QByteArray raw = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
  ph::Sha256Digest d{};
  std::copy(raw.begin(), raw.end(), d.begin());
  return d;
}

// A request the encoder accepts; tests spoil one part of it at a time. The installer path holds
// multi-byte characters, so the format tests also cover lengths counted in bytes rather than
// characters.
update::UpdateRequest sampleRequest() {
  update::UpdateRequest r;
  r.hostProcessId = 4242;
  r.installerSize = 123456789;
  r.installerSha256 = digestOf("installer");
  r.installerPath = "/home/张三/.local/share/VELTRO/native_app_updates/veltro-4.2.6.exe";
  r.programPath = "/opt/veltro/corvalane";
  return r;
}

// Truncates and rewrites the file in place, so a link or an open descriptor to it sees the new
// content. The write itself is not atomic; tests of atomic writing use ph::writeFileAtomically
// instead.
bool writeFile(const QString &path, const QByteArray &content, bool executable = false) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(content);
  file.close();
  if (executable) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return true;
}

// Rewrites the trailing checksum so that a deliberately changed field is judged on its own.
QByteArray withChecksum(QByteArray bytes) {
  // The last 32 bytes are the SHA-256 of everything before them, so they are cut off and computed
  // anew over the changed rest.
  bytes.chop(32);
  return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The lock folder is dereferenced without a check, so this may be called only after initTestCase
// has set up the private runtime folder.
QString lockPath(std::string_view name) {
  return QString::fromStdString(ph::pathToUtf8(*ph::lockDirectory() / ph::lockFileName(name)));
}

// A job as the application lays it out, the helper and a fake host program in an application folder,
// and a stand-in for the running host.
struct HelperJob {
  // Holds three folders: app with the helper and the program, downloads with the installer and the
  // job folder, and marks, where the fake scripts leave traces of having run. Declared first, so
  // it is removed last, after the processes that use it are gone.
  QTemporaryDir root;
  QString appDir, downloads, job, installer, marks, helper, program;
  // The exact bytes written as the installer. request() takes size and digest from here, not from
  // the file, so a test can change the file and leave the request describing the old content.
  QByteArray installerScript;
  // Its process id is the one the helper waits for. A test ends the "host" by killing it.
  QProcess fakeHost;
  QProcess helperProcess;

  // Has to succeed before request() is called, which needs the host's process id and the
  // installer's bytes. The argument becomes the exit code of the fake installer.
  bool prepare(int installerExitCode = 0) {
    appDir = root.filePath("app");
    downloads = root.filePath("downloads");
    marks = root.filePath("marks");
    job = downloads + "/windows-install-t1";
    installer = downloads + "/veltro-setup.exe";
    helper = appDir + "/veltro_update_helper_8250";
    program = appDir + "/corvalane";
    for (const QString &d : {appDir, downloads, marks, job})
      if (!QDir().mkpath(d)) return false;
    // The helper is copied next to the fake program because it refuses a program outside its own
    // folder, as the "program elsewhere" row shows.
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/veltro_update_helper_8250", helper)) return false;
    QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    // The script writes its arguments one per line and then exits with the given code. The file's
    // mere existence tells that the installer ran; its content tells how.
    installerScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marks.toUtf8() + "/installer-args'\nexit " +
                      QByteArray::number(installerExitCode) + "\n";
    if (!writeFile(installer, installerScript, true)) return false;
    // Records the number of arguments, so a plain restart leaves "0" in the file.
    if (!writeFile(program, "#!/bin/sh\necho \"$#\" > '" + marks.toUtf8() + "/restarted'\n", true)) return false;
    // Sleeps far longer than the tests wait for the helper, so the host normally ends when a test
    // says so. Waiting for the start makes processId() valid.
    fakeHost.start("sleep", {"60"});
    return fakeHost.waitForStarted();
  }

  // Describes the job just as prepare() laid it out. Tests alter the returned copy before writing
  // it, which keeps the other fields valid.
  update::UpdateRequest request() const {
    update::UpdateRequest r;
    r.hostProcessId = fakeHost.processId();
    r.installerSize = std::uint64_t(installerScript.size());
    r.installerSha256 = digestOf(installerScript);
    r.installerPath = installer.toStdString();
    r.programPath = program.toStdString();
    return r;
  }

  // The encoder returns nothing for fields it refuses, and this would then write an empty file and
  // still return true. Malformed requests are therefore made by changing the bytes after encoding.
  bool writeRequest(const update::UpdateRequest &r) { return writeFile(job + "/request.bin", toBytes(update::encodeUpdateRequest(r))); }

  void startHelper(QStringList arguments = {}) {
    // An empty list stands for the usual single argument. A start with no argument at all has to
    // go through helperProcess directly.
    if (arguments.isEmpty()) arguments << job + "/request.bin";
    helperProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helperProcess.start(helper, arguments);
  }

  int helperExit(int timeoutMs = 15000) {
    // -1 means that the wait failed and -2 that the helper crashed; neither collides with a real
    // exit code, which lies between 0 and 255. waitForFinished also returns false once QProcess
    // has already noticed the end, so ask for the exit code before running the event loop past it,
    // and only once.
    if (!helperProcess.waitForFinished(timeoutMs)) return -1;
    return helperProcess.exitStatus() == QProcess::NormalExit ? helperProcess.exitCode() : -2;
  }

  [[nodiscard]] bool has(const QString &name) const { return QFile::exists(job + "/" + name); }
  [[nodiscard]] QByteArray status(const QString &name) const { return readFile(job + "/" + name); }
  [[nodiscard]] bool marked(const QString &name) const { return QFile::exists(marks + "/" + name); }

  // Runs on an early return from a failed check too, so no host or helper outlives its test or
  // works in a folder that is being removed.
  ~HelperJob() {
    fakeHost.kill();
    fakeHost.waitForFinished();
    if (helperProcess.state() != QProcess::NotRunning) {
      helperProcess.kill();
      helperProcess.waitForFinished();
    }
  }
};

}  // namespace

// Goes from the parts to the whole: request bytes, mutexes, process and file services, then the
// helper itself. The helper tests share one course. The helper checks the request and the
// installer, writes "ready", waits for the host process and the running mutex to go, checks the
// installer again, runs it and starts the program anew. It reports through files in the job
// folder: "failure" holds a reason and a number such as "installer_failed:3", and
// "helper-exit-code" repeats its exit code.
class UpdateJobTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_runtime;

 private Q_SLOTS:
  void initTestCase() {
    // Our own lock folder: nothing here meets a real running program.
    QVERIFY(m_runtime.isValid());
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Helpers started later inherit this, so they lock in the same folder as the tests.
    // helperWaitsForTheRunningMutex and the "busy" row depend on it.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
  }

  // Request format

  void requestRoundTrip() {
    const update::UpdateRequest request = sampleRequest();
    const auto bytes = update::encodeUpdateRequest(request);
    QVERIFY(!bytes.empty());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), 8), QByteArray("VLTUPREQ"));
    // Starts with a value other than the expected one, so None can only come from the decoder.
    update::RequestProblem problem = update::RequestProblem::BadMagic;
    const auto decoded = update::decodeUpdateRequest(bytes, &problem);
    QVERIFY(decoded.has_value());
    QCOMPARE(problem, update::RequestProblem::None);
    QVERIFY(*decoded == request);
  }

  void requestLayoutIsFixed() {
    // Magic, version 1, reserved, pid 7, size 9, digest, two paths, checksum: byte for byte.
    update::UpdateRequest r;
    r.hostProcessId = 7;
    r.installerSize = 9;
    r.installerSha256.fill(0xAB);
    r.installerPath = "/a";
    r.programPath = "/b";
    const QByteArray bytes = toBytes(update::encodeUpdateRequest(r));
    // Numbers are little-endian: 7 is 07 followed by seven zero bytes. The fixed part takes 8 + 2
    // + 2 + 8 + 8 + 32 = 60 bytes, and a four-byte length precedes each path. The patch offsets in
    // requestRefused_data rest on this layout.
    const QByteArray body = QByteArray("VLTUPREQ") + QByteArray::fromHex("0100" "0000" "0700000000000000" "0900000000000000") +
                            QByteArray(32, char(0xAB)) + QByteArray::fromHex("02000000") + "/a" +
                            QByteArray::fromHex("02000000") + "/b";
    QCOMPARE(bytes, body + QCryptographicHash::hash(body, QCryptographicHash::Sha256));
  }

  void requestRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("problem");
    using P = update::RequestProblem;
    const QByteArray good = toBytes(update::encodeUpdateRequest(sampleRequest()));
    // Overwrites as many bytes as it is given, so the total length stays the same. Offsets: 0
    // magic, 8 version, 10 reserved, 12 process id, 20 size, 28 digest, 60 installer path length,
    // 64 the path itself.
    const auto patched = [&good](int offset, QByteArray with) {
      QByteArray b = good;
      b.replace(offset, with.size(), with);
      return withChecksum(b);
    };
    QTest::newRow("empty") << QByteArray() << int(P::TooShort);
    QTest::newRow("other magic") << patched(0, "VLTUPREX") << int(P::BadMagic);
    QTest::newRow("version 2") << patched(8, QByteArray::fromHex("0200")) << int(P::BadVersion);
    QTest::newRow("reserved set") << patched(10, QByteArray::fromHex("0100")) << int(P::BadReserved);
    QTest::newRow("process id 0") << patched(12, QByteArray(8, '\0')) << int(P::BadProcessId);
    // Little-endian 0x80000000, or 2147483648: the first value that no longer fits in 31 bits.
    QTest::newRow("process id past 31 bits") << patched(12, QByteArray::fromHex("0000008000000000")) << int(P::BadProcessId);
    QTest::newRow("size 0") << patched(20, QByteArray(8, '\0')) << int(P::BadSize);
    // The fifth byte is 4, which gives 4 * 2^32 = 17179869184 bytes, exactly 16 GiB.
    QTest::newRow("size 16 GiB") << patched(20, QByteArray::fromHex("0000000004000000")) << int(P::BadSize);
    // Does not go through patched(), which would compute a matching checksum and undo the damage.
    QTest::newRow("flipped checksum") << [&good] { QByteArray b = good; b[b.size() - 1] = char(b.back() ^ 1); return b; }()
                                      << int(P::BadChecksum);
    // Offset 70 is the seventh byte of the installer path, inside its first multi-byte character.
    // Flipping the lowest bit leaves valid UTF-8, so the checksum is what has to catch it.
    QTest::newRow("flipped path byte") << [&good] { QByteArray b = good; b[70] = char(b[70] ^ 1); return b; }()
                                       << int(P::BadChecksum);
    // The request in front of the extra byte is unchanged, checksum included; the surplus alone is
    // the reason for refusal.
    QTest::newRow("trailing byte") << QByteArray(good + '\0') << int(P::TrailingBytes);
    // ff 0f is 4095, a length that is acceptable in itself but runs past the end of this request.
    // The huge length two rows down, 2147483647, is refused as a path length instead.
    QTest::newRow("path length past the end") << patched(60, QByteArray::fromHex("ff0f0000")) << int(P::TooShort);
    QTest::newRow("path length zero") << patched(60, QByteArray::fromHex("00000000")) << int(P::BadPath);
    QTest::newRow("path length huge") << patched(60, QByteArray::fromHex("ffffff7f")) << int(P::BadPath);
    // One byte over the limit. The content has no valid magic either, yet TooLong is expected, so
    // the length must be judged first.
    QTest::newRow("too long") << QByteArray(int(update::kMaxRequestBytes) + 1, 'V') << int(P::TooLong);

    // The encoder refuses such paths, so a valid two-byte path is encoded first and replaced
    // afterwards. The argument must be exactly two bytes long, or the fields after it would shift.
    const auto withPath = [](std::string installerPath) {
      update::UpdateRequest r = sampleRequest();
      r.installerPath = "/x";
      QByteArray b = toBytes(update::encodeUpdateRequest(r));
      // Put the raw path in place of "/x" (same length) and fix the checksum.
      b.replace(64, 2, QByteArray::fromStdString(installerPath));
      return withChecksum(b);
    };
    QTest::newRow("relative path") << withPath("ab") << int(P::BadPath);
    // C3 opens a two-byte UTF-8 sequence, but the path ends there.
    QTest::newRow("invalid UTF-8") << withPath("/\xC3") << int(P::BadPath);
    QTest::newRow("control character") << withPath("/\n") << int(P::BadPath);
    // The explicit length keeps the NUL; built from the bare literal, the string would end after
    // the slash.
    QTest::newRow("NUL") << withPath(std::string("/\0", 2)) << int(P::BadPath);
  }
  void requestRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, problem);
    // Starts as None, which no row expects, so a decoder that refuses without giving a reason
    // fails the test.
    update::RequestProblem found = update::RequestProblem::None;
    QVERIFY(!update::decodeUpdateRequest(fromBytes(bytes), &found).has_value());
    QCOMPARE(int(found), problem);
  }

  void everyTruncationIsRefused() {
    const QByteArray good = toBytes(update::encodeUpdateRequest(sampleRequest()));
    // Runs from the empty input to one byte short of the whole. Only the refusal is checked, since
    // the reason depends on where the cut falls; a failure prints the length.
    for (qsizetype n = 0; n < good.size(); ++n)
      QVERIFY2(!update::decodeUpdateRequest(fromBytes(good.left(n))).has_value(), qPrintable(QString::number(n)));
  }

  void writerRefusesUnacceptableFields_data() {
    QTest::addColumn<int>("field");
    QTest::newRow("process id") << 0;
    QTest::newRow("size") << 1;
    QTest::newRow("relative installer") << 2;
    QTest::newRow("installer with ..") << 3;
    QTest::newRow("empty program") << 4;
  }
  void writerRefusesUnacceptableFields() {
    QFETCH(int, field);
    // One field is spoiled in an otherwise acceptable request, so the empty result can be put down
    // to that field.
    update::UpdateRequest r = sampleRequest();
    if (field == 0) r.hostProcessId = -1;
    if (field == 1) r.installerSize = 0;
    if (field == 2) r.installerPath = "downloads/setup.exe";
    // Absolute, yet refused for its ".." part.
    if (field == 3) r.installerPath = "/downloads/../etc/setup.exe";
    if (field == 4) r.programPath.clear();
    QVERIFY(update::encodeUpdateRequest(r).empty());
  }

  // Named mutexes

  void mutexNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    // The part up to the backslash is a namespace prefix and does not reach the file name.
    QTest::newRow("global") << "Global\\VELTRO.enterprise.Running" << "VELTRO.enterprise.Running.lock";
    QTest::newRow("local") << "Local\\x-y_z" << "x-y_z.lock";
    // Without a known prefix the backslash is an ordinary character. Slash, backslash and space
    // each become an underscore.
    QTest::newRow("separators") << "a/b\\c d" << "a_b_c_d.lock";
    // Nothing usable is left after the prefix. An empty result means that the name has no lock
    // file.
    QTest::newRow("dots only") << "Global\\.." << "";
    QTest::newRow("empty") << "Global\\" << "";
  }
  void mutexNames() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(QString::fromStdString(ph::lockFileName(name.toStdString())), file);
  }

  void mutexWithinProcess() {
    const std::string_view name = "Global\\VELTRO.test.Within";
    QVERIFY(!ph::NamedMutex::exists(name));
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex first = ph::NamedMutex::create(name, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Created);
    QVERIFY(first.held());
    QVERIFY(ph::NamedMutex::exists(name));
    ph::NamedMutex second = ph::NamedMutex::create(name, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::AlreadyExists);
    // A failed create still returns an object, but one that holds nothing. The outcome or held()
    // has to be consulted.
    QVERIFY(!second.held());
    // Moving hands the lock over without a gap in which the name would be free.
    ph::NamedMutex moved = std::move(first);
    QVERIFY(moved.held());
    QVERIFY(ph::NamedMutex::exists(name));
    moved.release();
    QVERIFY(!ph::NamedMutex::exists(name));
    ph::NamedMutex third = ph::NamedMutex::create(name, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Created);
  }

  void mutexHeldByAnotherProcessEndsWithIt() {
    const std::string_view name = "Global\\VELTRO.test.Other";
    ph::NamedMutex::Outcome outcome;
    { ph::NamedMutex touch = ph::NamedMutex::create(name, outcome); }
    QProcess holder;
    // -o: only flock itself holds the lock, not the command it runs.
    holder.start("flock", {"-o", lockPath(name), "-c", "echo locked; exec sleep 3"});
    // flock runs its command only after it has the lock, so the first output proves that the lock
    // is held.
    QVERIFY(holder.waitForReadyRead(5000));
    QVERIFY(ph::NamedMutex::exists(name));
    ph::NamedMutex mine = ph::NamedMutex::create(name, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::AlreadyExists);
    holder.kill();
    QVERIFY(holder.waitForFinished());
    // Killing flock removes no file, so exists() must go by the lock and not by the presence of
    // the lock file.
    QVERIFY(!ph::NamedMutex::exists(name));
    mine = ph::NamedMutex::create(name, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Created);
  }

  void mutexIsNotInheritedByStartedPrograms() {
    const std::string_view name = "Global\\VELTRO.test.Inherit";
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex mine = ph::NamedMutex::create(name, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Created);
    int error = 0;
    // Started while the mutex is held. Had the child inherited the lock's descriptor, the lock
    // would live on in it after release(), and exists() below would stay true until the sleep
    // ended.
    const auto pid = ph::startDetachedProcess("/bin/sleep", {"3"}, "/", &error);
    QVERIFY(pid.has_value());
    QCOMPARE(error, 0);
    QVERIFY(ph::processAlive(*pid));
    mine.release();
    QVERIFY(!ph::NamedMutex::exists(name));
    ::kill(pid_t(*pid), SIGKILL);
    // kill() only sends the signal; the process takes a moment to disappear.
    QTRY_VERIFY(!ph::processAlive(*pid));
  }

  void lockFolderMustBePrivate() {
    QTemporaryDir open;
    QVERIFY(QDir(open.path()).mkdir("veltro-locks"));
    // Read, write and execute for everyone, so other users could reach into the lock folder.
    QFile::setPermissions(open.path() + "/veltro-locks", QFileDevice::Permissions(0x7777));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", open.path().toUtf8());
    int error = 0;
    const auto folder = ph::lockDirectory(&error);
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex refused = ph::NamedMutex::create("Global\\VELTRO.test.Open", outcome);
    // Restored before the first check, because a failing QVERIFY returns at once and would leave
    // the later tests with the open folder.
    qputenv("XDG_RUNTIME_DIR", saved);
    QVERIFY(!folder.has_value());
    QCOMPARE(error, EPERM);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Failed);
  }

  // Processes and files

  void processErrorsCarryTheSystemNumber() {
    int error = 0;
    QVERIFY(!ph::startDetachedProcess("/nonexistent/program", {}, "/", &error));
    QCOMPARE(error, ENOENT);
    // The program exists here and the working folder does not; the caller gets the same ENOENT as
    // for a missing program.
    QVERIFY(!ph::runProcess("/bin/true", {}, "/nonexistent/folder", &error));
    QCOMPARE(error, ENOENT);
    // A non-zero exit is a result, not a failure to run: the code comes back as the value.
    QCOMPARE(ph::runProcess("/bin/sh", {"-c", "exit 7"}, "/", &error), std::optional<int>(7));
    // For the system's kill(), process id 0 means the caller's own group, so 0 must never count as
    // a living process.
    QVERIFY(!ph::processAlive(0));
  }

  void atomicWrites() {
    QTemporaryDir dir;
    const fs::path file = dir.filePath("failure").toStdString();
    int error = 0;
    QVERIFY(ph::writeFileAtomically(file, "first", false, &error));
    // The third argument permits replacement. Without it an existing file is left as it was and
    // the call fails with EEXIST.
    QVERIFY(!ph::writeFileAtomically(file, "second", false, &error));
    QCOMPARE(error, EEXIST);
    QCOMPARE(readFile(dir.filePath("failure")), QByteArray("first"));
    QVERIFY(ph::writeFileAtomically(file, "third", true, &error));
    QCOMPARE(readFile(dir.filePath("failure")), QByteArray("third"));
    // Hidden entries are listed too, so a temporary file left by one of the three writes, the
    // refused one included, would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{"failure"});
  }

  void fileDigest() {
    QTemporaryDir dir;
    // 3 << 20 is 3145728 bytes, enough to test the digest over more than a small file.
    const QByteArray content(3 << 20, 'x');
    QVERIFY(writeFile(dir.filePath("big"), content));
    std::uint64_t size = 0;
    const auto digest = ph::sha256File(dir.filePath("big").toStdString(), &size);
    QVERIFY(digest.has_value());
    QCOMPARE(size, std::uint64_t(content.size()));
    QVERIFY(*digest == digestOf(content));
    // A symbolic link is refused even though its target is a readable file; ELOOP is what opening
    // with O_NOFOLLOW gives.
    QVERIFY(QFile::link(dir.filePath("big"), dir.filePath("link")));
    int error = 0;
    QVERIFY(!ph::sha256File(dir.filePath("link").toStdString(), nullptr, &error));
    QCOMPARE(error, ELOOP);
  }

  // The helper as a process

  void helperInstallsAndRestarts() {
    HelperJob job;
    QVERIFY(job.prepare());
    QVERIFY(job.writeRequest(job.request()));
    job.startHelper();
    QTRY_VERIFY_WITH_TIMEOUT(job.has("ready"), 10000);
    // The helper is another process, outside this event loop: a quiet spell long enough for it to act.
    veltro::test::settle(std::chrono::milliseconds(300));
    QVERIFY(!job.marked("installer-args"));  // waits while the host runs
    job.fakeHost.kill();
    QCOMPARE(job.helperExit(), 0);
    QCOMPARE(job.status("helper-exit-code"), QByteArray("0"));
    QVERIFY(!job.has("failure"));
    QCOMPARE(readFile(job.marks + "/installer-args"),
             QByteArray("/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/SP-\n/VELTROUPDATE=1\n"));
    // The restarted program runs on its own and may write its mark after the helper has ended.
    QTRY_VERIFY(job.marked("restarted"));
    QCOMPARE(readFile(job.marks + "/restarted"), QByteArray("0\n"));
  }

  void helperWaitsForTheRunningMutex() {
    HelperJob job;
    QVERIFY(job.prepare());
    QVERIFY(job.writeRequest(job.request()));
    ph::NamedMutex::Outcome outcome;
    // This process stands in for another instance that still holds the mutex after the host
    // process has gone.
    ph::NamedMutex running = ph::NamedMutex::create(ph::kRunningMutex, outcome);
    QCOMPARE(outcome, ph::NamedMutex::Outcome::Created);
    job.startHelper();
    QTRY_VERIFY_WITH_TIMEOUT(job.has("ready"), 10000);
    job.fakeHost.kill();
    // The host must really be gone before the quiet spell, so that the mutex alone is what holds
    // the helper back.
    job.fakeHost.waitForFinished();
    veltro::test::settle(std::chrono::milliseconds(400));
    QVERIFY(!job.marked("installer-args"));
    running.release();
    QCOMPARE(job.helperExit(), 0);
    QVERIFY(job.marked("installer-args"));
  }

  void helperHonoursCancel() {
    HelperJob job;
    QVERIFY(job.prepare());
    QVERIFY(job.writeRequest(job.request()));
    job.startHelper();
    QTRY_VERIFY_WITH_TIMEOUT(job.has("ready"), 10000);
    // The file's presence asks for the cancel. This test writes "busy" and the next one "cancel",
    // with the same exit code.
    QVERIFY(writeFile(job.job + "/cancel", "busy"));
    QCOMPARE(job.helperExit(), int(update::kExitCancelled));
    QCOMPARE(job.status("failure"), QByteArray("cancelled:0"));
    QCOMPARE(job.status("helper-exit-code"), QByteArray("5"));
    QVERIFY(!job.marked("installer-args"));
    // A restart would come from a separate process, so it is given time to show before its absence
    // is checked.
    veltro::test::settle(std::chrono::milliseconds(200));
    QVERIFY(!job.marked("restarted"));
    QCOMPARE(job.fakeHost.state(), QProcess::Running);
  }

  void helperKeepsTheApplicationsFailure() {
    HelperJob job;
    QVERIFY(job.prepare());
    QVERIFY(job.writeRequest(job.request()));
    job.startHelper();
    QTRY_VERIFY_WITH_TIMEOUT(job.has("ready"), 10000);
    // Written before the cancel file: on seeing the cancel, the helper would otherwise record its
    // own "cancelled:0". A failure that is already there must survive, while the exit code is
    // still written.
    QVERIFY(writeFile(job.job + "/failure", "startup_failed: 更新进程未就绪"));
    QVERIFY(writeFile(job.job + "/cancel", "cancel"));
    QCOMPARE(job.helperExit(), int(update::kExitCancelled));
    QCOMPARE(QString::fromUtf8(job.status("failure")), QStringLiteral("startup_failed: 更新进程未就绪"));
    QCOMPARE(job.status("helper-exit-code"), QByteArray("5"));
  }

  void helperReportsAFailingInstaller() {
    HelperJob job;
    // The fake installer exits with 3, which ends up behind the colon in the failure file. The
    // helper's own exit code is a separate value, 8.
    QVERIFY(job.prepare(3));
    QVERIFY(job.writeRequest(job.request()));
    job.startHelper();
    QTRY_VERIFY_WITH_TIMEOUT(job.has("ready"), 10000);
    job.fakeHost.kill();
    QCOMPARE(job.helperExit(), int(update::kExitInstallerFailed));
    QCOMPARE(job.status("failure"), QByteArray("installer_failed:3"));
    QCOMPARE(job.status("helper-exit-code"), QByteArray("8"));
    // The old program is started again all the same.
    QTRY_VERIFY(job.marked("restarted"));
  }

  void helperRefusesAChangedInstaller() {
    HelperJob job;
    QVERIFY(job.prepare());
    QVERIFY(job.writeRequest(job.request()));
    job.startHelper();
    QTRY_VERIFY_WITH_TIMEOUT(job.has("ready"), 10000);
    // Same size, other content, swapped in after the check.
    QByteArray swapped = job.installerScript;
    // Both strings have six characters, so the size still matches and only the digest can reveal
    // the swap.
    swapped.replace("exit 0", "exit 1");
    QCOMPARE(swapped.size(), job.installerScript.size());
    QVERIFY(writeFile(job.installer, swapped, true));
    job.fakeHost.kill();
    QCOMPARE(job.helperExit(), int(update::kExitInstallerInvalid));
    // "installer_changed" tells this second check, made after the host has ended, from the one
    // before "ready", which reports "installer_invalid". The program is started again here, as the
    // host has already gone.
    QCOMPARE(job.status("failure"), QByteArray("installer_changed:0"));
    QVERIFY(!job.marked("installer-args"));
    QTRY_VERIFY(job.marked("restarted"));
  }

  // What runs is what was checked: the holder keeps a copy of its own, so a file written over the
  // original afterwards is neither hashed nor run, and the copy is gone with the holder.
  void aHeldProgramIsTheOneChecked() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("veltro-setup.exe"));
    const QByteArray checked = "#!/bin/sh\necho checked > '" + dir.filePath(QStringLiteral("ran")).toUtf8() + "'\n";
    QVERIFY(writeFile(path, checked, true));
    int error = 0;
    std::optional<ph::HeldProgram> held = ph::HeldProgram::hold(path.toStdString(), &error);
    QVERIFY(held);
    // Overwrites the same file in place, so merely keeping the original open would now show the
    // swapped content. Only a separate copy still gives the checked bytes.
    QVERIFY(writeFile(path, "#!/bin/sh\necho swapped > '" + dir.filePath(QStringLiteral("ran")).toUtf8() + "'\n", true));
    std::uint64_t size = 0;
    const auto digest = held->sha256(&size, &error);
    QVERIFY(digest);
    QVERIFY(*digest == digestOf(checked));
    QCOMPARE(size, std::uint64_t(checked.size()));
    const auto code = held->run({}, dir.path().toStdString(), &error);
    QVERIFY(code);
    QCOMPARE(*code, 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("ran"))), QByteArray("checked\n"));
    held.reset();
    // Taken after the reset, with hidden entries, so a copy left behind in this folder would be
    // listed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("ran"), QStringLiteral("veltro-setup.exe")}));
    // A link is not held.
    QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("link.exe"))));
    QVERIFY(!ph::HeldProgram::hold(dir.filePath(QStringLiteral("link.exe")).toStdString(), &error));
  }

  void helperRefusesBeforeReady_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("failure");
    QTest::newRow("hash differs") << "hash" << int(update::kExitInstallerInvalid) << QByteArray("installer_invalid:0");
    QTest::newRow("size differs") << "size" << int(update::kExitInstallerInvalid) << QByteArray("installer_invalid:0");
    // The number behind the colon is the system's error: 2 is ENOENT, for the missing file.
    QTest::newRow("installer missing") << "missing" << int(update::kExitInstallerInvalid) << QByteArray("installer_invalid:2");
    QTest::newRow("installer is a link") << "link" << int(update::kExitInstallerInvalid) << QByteArray("installer_invalid:22");
    QTest::newRow("installer elsewhere") << "elsewhere" << int(update::kExitRequestInvalid)
                                         << QByteArray("installer_outside_job:0");
    QTest::newRow("program elsewhere") << "program" << int(update::kExitRequestInvalid) << QByteArray("program_invalid:0");
    QTest::newRow("program of another name") << "program name" << int(update::kExitRequestInvalid)
                                             << QByteArray("program_invalid:0");
    QTest::newRow("corrupt request") << "corrupt" << int(update::kExitRequestInvalid) << QByteArray("request_invalid:0");
    QTest::newRow("another helper runs") << "busy" << int(update::kExitHelperBusy) << QByteArray("helper_busy:0");
  }
  void helperRefusesBeforeReady() {
    QFETCH(QString, variant);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, failure);
    HelperJob job;
    QVERIFY(job.prepare());
    update::UpdateRequest request = job.request();
    // A single flipped bit is enough, while size and path still fit the file.
    if (variant == "hash") request.installerSha256[0] ^= 1;
    if (variant == "size") request.installerSize += 1;
    if (variant == "missing") QVERIFY(QFile::remove(job.installer));
    if (variant == "link") {
      QVERIFY(QFile::rename(job.installer, job.root.filePath("real-setup.exe")));
      QVERIFY(QFile::link(job.root.filePath("real-setup.exe"), job.installer));
    }
    if (variant == "elsewhere") {
      const QString other = job.root.filePath("setup.exe");
      // The copy has the same bytes, so size and digest match and its place outside the downloads
      // folder is the only thing wrong.
      QVERIFY(QFile::copy(job.installer, other));
      request.installerPath = other.toStdString();
    }
    if (variant == "program") {
      QVERIFY(QDir().mkpath(job.root.filePath("other")));
      // Right name, wrong folder. The "program name" variant is the reverse: the helper's own
      // folder, but another file name.
      QVERIFY(QFile::copy(job.program, job.root.filePath("other/corvalane")));
      request.programPath = job.root.filePath("other/corvalane").toStdString();
    }
    if (variant == "program name") {
      QVERIFY(QFile::copy(job.program, job.appDir + "/evil"));
      request.programPath = QString(job.appDir + "/evil").toStdString();
    }
    QVERIFY(job.writeRequest(request));
    // Done after writing, since the encoder always puts the right magic in. The checksum is left
    // as it was.
    if (variant == "corrupt") {
      QByteArray bytes = readFile(job.job + "/request.bin");
      bytes[0] = 'X';
      QVERIFY(writeFile(job.job + "/request.bin", bytes));
    }
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex setup;
    // Held until the test ends, as another helper at work would hold it.
    if (variant == "busy") setup = ph::NamedMutex::create(ph::kSetupMutex, outcome);

    job.startHelper();
    QCOMPARE(job.helperExit(), exitCode);
    QCOMPARE(job.status("failure"), failure);
    QCOMPARE(job.status("helper-exit-code"), QByteArray::number(exitCode));
    // These refusals come before "ready", so the host has not been told to quit. That is why
    // nothing is installed and, unlike after a later failure, nothing is restarted.
    QVERIFY(!job.has("ready"));
    QVERIFY(!job.marked("installer-args"));
    QVERIFY(!job.marked("restarted"));
  }

  void helperWithoutATrustworthyJobWritesNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The list with one empty string marks a start without arguments, because startHelper() would
    // fill in the default for an empty list.
    QTest::newRow("no argument") << QStringList{""} << int(update::kExitUsage);
    QTest::newRow("two arguments") << QStringList{"REQ", "REQ"} << int(update::kExitUsage);
    QTest::newRow("relative request path") << QStringList{"windows-install-t1/request.bin"} << int(update::kExitRequestInvalid);
    QTest::newRow("other file name") << QStringList{"JOB/other.bin"} << int(update::kExitRequestInvalid);
    QTest::newRow("folder of another name") << QStringList{"DOWNLOADS/request.bin"} << int(update::kExitRequestInvalid);
  }
  void helperWithoutATrustworthyJobWritesNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    HelperJob job;
    QVERIFY(job.prepare());
    QVERIFY(job.writeRequest(job.request()));
    // Valid copies under the wrong folder and the wrong file name, so those rows are refused for
    // the path and not for a missing or malformed request.
    QVERIFY(QFile::copy(job.job + "/request.bin", job.downloads + "/request.bin"));
    QVERIFY(QFile::copy(job.job + "/request.bin", job.job + "/other.bin"));
    for (QString &a : arguments) {
      // The rows are built before the temporary folders exist, so they carry placeholders that are
      // replaced by real paths here.
      a.replace("REQ", job.job + "/request.bin").replace("JOB", job.job).replace("DOWNLOADS", job.downloads);
    }
    if (arguments == QStringList{""}) {
      job.helperProcess.start(job.helper, {});
    } else {
      // From this folder the relative path does lead to the real request, so it is refused for
      // being relative.
      job.helperProcess.setWorkingDirectory(job.downloads);
      job.startHelper(arguments);
    }
    QCOMPARE(job.helperExit(), exitCode);
    // Unlike the refusals in helperRefusesBeforeReady, these leave no status files: without an
    // acceptable request path there is no job folder to report into. The exit code is the only
    // answer.
    QVERIFY(!job.has("failure"));
    QVERIFY(!job.has("helper-exit-code"));
    QVERIFY(!job.has("ready"));
    // Covers the row whose request lies directly in the downloads folder, where a helper reporting
    // beside its request would write.
    QVERIFY(!QFile::exists(job.downloads + "/failure"));
  }
};

VELTRO_TEST_MAIN(UpdateJobTest)
#include "update_job_test.moc"
