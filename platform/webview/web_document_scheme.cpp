/*
 * Keeps HTML texts in memory and serves each under an address of its own, with a random token as
 * host. add() stores a text and returns its address, requestStarted() answers the engine from the
 * same table, and remove() ends the address.
 */
#include "web_document_scheme.h"

#include "web_page_rules.h"
#include "webview_log.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QWebEngineUrlRequestJob>

namespace veltro::platform {

QUrl WebDocumentSchemeHandler::add(const QByteArray &utf8) {
  // Unguessable, so that no other page of the feature can name a document it was not given.
  QString token;
  do {
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    // Padding fixes the length at 32 digits: 0x2a becomes 000000000000002a. The digits are lower
    // case, as QUrl keeps hosts, so the lookup by host matches.
    token = QString::number(words[0], 16).rightJustified(16, u'0') + QString::number(words[1], 16).rightJustified(16, u'0');
  } while (m_documents.contains(token));
  m_documents.insert(token, utf8);
  QUrl address;
  address.setScheme(QString::fromLatin1(kWebDocumentScheme));
  address.setHost(token);
  address.setPath(QStringLiteral("/"));
  return address;
}

void WebDocumentSchemeHandler::remove(const QUrl &address) { m_documents.remove(address.host()); }

void WebDocumentSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const auto found = m_documents.constFind(url.host());
  if (found == m_documents.constEnd() || (url.path() != u"/" && !url.path().isEmpty())) {
    qCDebug(lcWebView) << "no document at" << webLogAddress(url);
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto *body = new QBuffer(job);  // the job deletes it when the engine has read it
  // QByteArray shares its data by reference count, so remove() during the reading does not disturb
  // this reply.
  body->setData(*found);
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
}

}  // namespace veltro::platform
