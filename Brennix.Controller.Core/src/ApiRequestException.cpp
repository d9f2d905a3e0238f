/*
 * Turns a failed server answer into an exception with a status, a machine-readable code and a text
 * for the user. FromResponse starts from defaults based on the status and lets the body override
 * them only where its fields pass the checks.
 */
#include "brennix/core/ApiRequestException.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace brennix::core {
namespace {

QString StatusText(int status) {
  if (status == 401) return QStringLiteral("The server did not accept the sign-in. Please sign in again.");
  if (status == 403) return QStringLiteral("The server does not allow this.");
  if (status == 404) return QStringLiteral("The server does not know this request.");
  if (status == 409) return QStringLiteral("The server refused the request because of a conflict.");
  if (status == 429) return QStringLiteral("The server is busy. Please try again later.");
  if (status >= 500) return QStringLiteral("The server is not available right now (error %1).").arg(status);
  if (status >= 300 && status < 400)
    return QStringLiteral("The server sent the request elsewhere (%1); it was not followed.").arg(status);
  return QStringLiteral("The server refused the request (error %1).").arg(status);
}

// Folds line breaks and runs of spaces into single spaces, then drops control and invisible format
// characters, so server text shows as one plain line.
QString PlainText(QString text, qsizetype limit) {
  text = text.simplified();
  QString out;
  for (const QChar c : text) {
    if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) out.append(c);
  }
  if (out.size() > limit) {
    qsizetype cut = limit;
    // Avoids splitting a surrogate pair: if the 300th unit is a high surrogate, 299 are kept.
    if (out.at(cut - 1).isHighSurrogate()) --cut;
    out = out.left(cut);
  }
  return out;
}

}  // namespace

ApiRequestException::ApiRequestException(int statusCode, QString errorCode, QString message)
    : std::runtime_error(message.toStdString()),
      statusCode_(statusCode),
      errorCode_(std::move(errorCode)),
      message_(std::move(message)) {}

// AccountService signs out on this, so a 400 with invalid_token ends the sign-in just as a 401
// does.
bool ApiRequestException::IsAuthenticationError() const {
  return statusCode_ == 401 || errorCode_ == QLatin1String("invalid_credentials") ||
         errorCode_ == QLatin1String("invalid_token");
}

ApiRequestException ApiRequestException::FromResponse(int statusCode, const QByteArray& body) {
  QString code = QStringLiteral("http_%1").arg(statusCode);
  QString message = StatusText(statusCode);
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (doc.isObject()) {
    static const QRegularExpression codeShape(QStringLiteral("^[a-z0-9_.-]{1,64}$"));
    const QString error = doc.object().value(QLatin1String("error")).toString();
    // A missing or odd code leaves the default, such as http_502.
    if (codeShape.match(error).hasMatch()) code = error;
    const QString text = PlainText(doc.object().value(QLatin1String("message")).toString(), 300);
    if (!text.isEmpty()) message = text;
  }
  return ApiRequestException(statusCode, code, message);
}

}  // namespace brennix::core
