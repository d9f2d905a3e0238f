/*
 * Runs the test program again as a child whose file access obeys permission bits, even when the
 * tests run as root. Run passes the case name and its values in environment variables and collects
 * the exit code and output. In the child, main must ask CaseName before it runs tests, or the
 * child would run the whole suite again. MakeUnreadable and MakeReadable are for the parent, which
 * still has its rights.
 */
#include "UnprivilegedChild.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brennix::core::testing {
namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
const QString kCaseVariable = QStringLiteral("BRENNIX_UNPRIVILEGED_CASE");
const QString kValuePrefix = QStringLiteral("BRENNIX_UNPRIVILEGED_");

bool IsRoot() { return ::geteuid() == 0; }

// The effective capabilities, from /proc/self/status ("CapEff: <hex>").
bool HoldsAnyCapability() {
  // When the status cannot be read or has no CapEff line, the answer is true: the child then
  // refuses to run, and no case passes without its restrictions.
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return true;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("CapEff:")) return line.mid(7).trimmed().toULongLong(nullptr, 16) != 0;
  }
  return true;
}
}  // namespace

std::optional<QString> UnprivilegedChild::CaseName() {
  const QString name = qEnvironmentVariable(kCaseVariable.toLatin1().constData());
  if (name.isEmpty()) return std::nullopt;
  if (HoldsAnyCapability()) {
    std::fprintf(stderr, "the child still holds capabilities: permissions would not bind it\n");
    std::exit(98);
  }
  return name;
}

QString UnprivilegedChild::Value(const QString& key) {
  return qEnvironmentVariable((kValuePrefix + key).toLatin1().constData());
}

bool UnprivilegedChild::MakeUnreadable(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // The child keeps uid 0 but no capabilities, so on a file of another owner and group it has just
  // the bits for others, and 0600 grants none.
  if (IsRoot()) return ::lchown(name.constData(), kNobody, kNoGroup) == 0 && ::chmod(name.constData(), 0600) == 0;
  return ::chmod(name.constData(), 0) == 0;
}

void UnprivilegedChild::MakeReadable(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  if (IsRoot()) (void)::lchown(name.constData(), 0, 0);
  ::chmod(name.constData(), 0600);
}

ChildRun UnprivilegedChild::Run(const QString& name, const std::map<QString, QString>& values, long maxFileBytes) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kCaseVariable, name);
  for (const auto& [key, value] : values) env.insert(kValuePrefix + key, value);
  child.setProcessEnvironment(env);
  // Runs in the child between fork and exec: only async-signal-safe calls.
  child.setChildProcessModifier([maxFileBytes] {
    if (maxFileBytes > 0) {
      // The hard limit is set along with the soft one, and both survive the exec.
      const rlimit limit{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    }
    if (::geteuid() == 0) {
      // Empty bounding set: the exec grants root no capability back.
      for (int cap = 0; cap <= 63; ++cap) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
      // This has to follow the loop above, since dropping from the bounding set itself needs a
      // capability. Version 3 splits the 64 bits over two structs, and zeros clear the effective,
      // permitted and inheritable sets.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2] = {};
      if (::syscall(SYS_capset, &header, data) != 0) ::_exit(97);
    }
  });
  child.start(QCoreApplication::applicationFilePath(), {});
  ChildRun run;
  if (!child.waitForStarted(10000)) {
    run.log = QStringLiteral("the child did not start (") + child.errorString() + QStringLiteral(")");
    return run;
  }
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished(5000);
    // On a timeout the exit code stays -1 and what the child wrote is not returned.
    return run;
  }
  run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  run.output = QString::fromUtf8(child.readAllStandardOutput());
  run.log = QString::fromUtf8(child.readAllStandardError());
  return run;
}

}  // namespace brennix::core::testing
