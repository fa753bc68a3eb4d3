#include "files/services/system_file_open_io.h"

#include <QFileInfo>
#include <QSet>

#include "host/desktop_files.h"

namespace veltro::files {

using namespace Qt::StringLiterals;

namespace {

QString extensionOf(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

}  // namespace

bool isExecutableFileName(const QString &fileName) {
  // Windows' own list of dangerous types (the attachment manager's high-risk list) and what else the
  // shell or a desktop runs when asked to open it.
  static const QSet<QString> programs{
      u"ade"_s, u"adp"_s, u"app"_s, u"appimage"_s, u"application"_s, u"appref-ms"_s, u"appx"_s, u"appxbundle"_s,
      u"asp"_s, u"bas"_s, u"bat"_s, u"bin"_s, u"cer"_s, u"chm"_s, u"cmd"_s, u"cnt"_s, u"com"_s, u"command"_s,
      u"cpl"_s, u"crt"_s, u"csh"_s, u"der"_s, u"desktop"_s, u"diagcab"_s, u"dll"_s, u"exe"_s, u"fxp"_s,
      u"gadget"_s, u"grp"_s, u"hlp"_s, u"hpj"_s, u"hta"_s, u"htc"_s, u"inf"_s, u"ins"_s, u"iso"_s, u"isp"_s,
      u"its"_s, u"jar"_s, u"jnlp"_s, u"js"_s, u"jse"_s, u"ksh"_s, u"library-ms"_s, u"lnk"_s, u"mad"_s,
      u"maf"_s, u"mag"_s, u"mam"_s, u"maq"_s, u"mar"_s, u"mas"_s, u"mat"_s, u"mau"_s, u"mav"_s, u"maw"_s,
      u"mcf"_s, u"mda"_s, u"mdb"_s, u"mde"_s, u"mdt"_s, u"mdw"_s, u"mdz"_s, u"msc"_s, u"msh"_s, u"msh1"_s,
      u"msh1xml"_s, u"msh2"_s, u"msh2xml"_s, u"mshxml"_s, u"msi"_s, u"msix"_s, u"msixbundle"_s, u"msp"_s,
      u"mst"_s, u"msu"_s, u"ocx"_s, u"ops"_s, u"pcd"_s, u"pif"_s, u"pl"_s, u"plg"_s, u"prf"_s, u"prg"_s,
      u"ps1"_s, u"ps1xml"_s, u"ps2"_s, u"ps2xml"_s, u"psc1"_s, u"psc2"_s, u"psd1"_s, u"psm1"_s, u"py"_s,
      u"pyc"_s, u"pyw"_s, u"reg"_s, u"run"_s, u"scf"_s, u"scr"_s, u"sct"_s, u"search-ms"_s,
      u"searchconnector-ms"_s, u"settingcontent-ms"_s, u"sh"_s, u"shb"_s, u"shs"_s, u"sys"_s, u"theme"_s,
      u"url"_s, u"vb"_s, u"vbe"_s, u"vbp"_s, u"vbs"_s, u"vhd"_s, u"vhdx"_s, u"vsmacros"_s, u"vsw"_s,
      u"webloc"_s, u"website"_s, u"ws"_s, u"wsc"_s, u"wsf"_s, u"wsh"_s, u"xbap"_s, u"xll"_s, u"xnk"_s};
  // Windows drops trailing dots and blanks ("报告.exe." is "报告.exe" on disk), so the type is
  // read after them; a control character (a decoded NUL among them) ends the name the system sees.
  QString name = fileName;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name.at(i).unicode() < 0x20) {
      name.truncate(i);
      break;
    }
  }
  name = name.section(u'/', -1).section(u'\\', -1);
  qsizetype end = name.size();
  while (end > 0 && (name.at(end - 1) == u'.' || name.at(end - 1).isSpace())) --end;
  name.truncate(end);
  // An alternate stream ("a.exe:zone") runs as its file.
  if (const qsizetype colon = name.indexOf(u':'); colon >= 0) name.truncate(colon);
  return programs.contains(extensionOf(name));
}


QString programBlockedText() { return QStringLiteral("此文件类型可能含有程序，已阻止打开。可在文件夹中查看。"); }

bool launchWithSystemApp(const QString &absolutePath) {
  if (isExecutableFileName(absolutePath)) return false;
  return platform::desktop::openWithDefaultApplication(absolutePath);
}

QCoro::Task<bool> openLocalFileWithSystemApp(QString path, SystemFileLauncher launcher) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists() || !info.isFile()) co_return false;
  // Opening a program runs it: whoever named the file would run code on this machine.
  if (isExecutableFileName(info.fileName())) co_return false;
  const QString absolute = info.absoluteFilePath();
  co_return launcher ? launcher(absolute) : launchWithSystemApp(absolute);
}

QCoro::Task<bool> revealWithFileManager(QString absolutePath) {
  co_return co_await platform::desktop::revealInFileManager(std::move(absolutePath));
}

}  // namespace veltro::files
