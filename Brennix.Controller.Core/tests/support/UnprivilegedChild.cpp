#include "UnprivilegedChild.h"

#include <csignal>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brennix::core::testing {
namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
const QString kCaseVariable = QStringLiteral("BRENNIX_UNPRIVILEGED_CASE");
const QString kValuePrefix = QStringLiteral("BRENNIX_UNPRIVILEGED_");

bool IsRoot() { return ::geteuid() == 0; }

int ChangeOwner(const QString& path) {
  return ::lchown(QFile::encodeName(path).constData(), kNobody, kNoGroup);
}
}  // namespace

std::optional<QString> UnprivilegedChild::CaseName() {
  const QString name = qEnvironmentVariable(kCaseVariable.toLatin1().constData());
  if (name.isEmpty()) return std::nullopt;
  return name;
}

QString UnprivilegedChild::Value(const QString& key) {
  return qEnvironmentVariable((kValuePrefix + key).toLatin1().constData());
}

bool UnprivilegedChild::HandOver(const QString& path) {
  if (!IsRoot()) return true;
  bool ok = ChangeOwner(path) == 0;
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) ok = ChangeOwner(it.next()) == 0 && ok;
  return ok;
}

bool UnprivilegedChild::MakeUnreadable(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  if (IsRoot()) return ::lchown(name.constData(), 0, 0) == 0 && ::chmod(name.constData(), 0600) == 0;
  return ::chmod(name.constData(), 0) == 0;
}

void UnprivilegedChild::MakeReadable(const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0600); }

ChildRun UnprivilegedChild::Run(const QString& name, const std::map<QString, QString>& values, long maxFileBytes) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kCaseVariable, name);
  for (const auto& [key, value] : values) env.insert(kValuePrefix + key, value);
  child.setProcessEnvironment(env);
  // Runs in the child between fork and exec: only async-signal-safe calls.
  child.setChildProcessModifier([maxFileBytes] {
    if (maxFileBytes > 0) {
      const rlimit limit{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    }
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(97);
    }
    if (::geteuid() == 0) ::_exit(98);  // never run a permission case as root
  });
  child.start(QCoreApplication::applicationFilePath(), {});
  ChildRun run;
  if (!child.waitForStarted(10000)) {
    // As "nobody" the program and its libraries must be readable by all.
    run.log = QStringLiteral("the child did not start (") + child.errorString() +
              QStringLiteral("); the test program must be reachable for user nobody when run as root");
    return run;
  }
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished(5000);
    return run;
  }
  run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.output = QString::fromUtf8(child.readAllStandardOutput());
  run.log = QString::fromUtf8(child.readAllStandardError());
  return run;
}

}  // namespace brennix::core::testing
