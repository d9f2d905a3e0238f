#pragma once
// One of the tools' programs (from BRENNIX_TEST_TOOLS_DIR) run for a test: started
// on a port the system picks ("--port 0"), ready once it prints "LISTENING <port>",
// stopped (terminate, then kill) when the test is done with it, and ended by the
// system when the process that started it dies. Start it from a thread that lives
// as long as the tool: the death signal follows the starting thread.
#include <chrono>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace brennix::core::testing {

class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // False when the program did not start or report its port within `limit`.
  bool Start(const QString& program, const QStringList& arguments, std::chrono::milliseconds limit,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
             QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel);
  void Stop();
  // Ends the program at once, as a peer that vanishes.
  void Kill();
  quint16 Port() const { return port_; }
  // Its standard output after the LISTENING line.
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
  quint16 port_ = 0;
};

}  // namespace brennix::core::testing
