// glib's headers use the word "signals", which Qt defines as a macro: this file
// includes libsecret before anything of Qt and is built with QT_NO_KEYWORDS.
#include <libsecret/secret.h>

#include "SecretStore.h"

#include <QByteArray>

namespace brisolt {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = {
        "org.brisolt.Brisolt.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    SecretStore::Outcome result() const
    {
        if (!error)
            return {true, 0, {}};
        return {false, error->code, QString::fromUtf8(error->message)};
    }
};

class SecretServiceStore : public SecretStore {
public:
    explicit SecretServiceStore(const QString &service)
        : m_service(service.toUtf8())
    {
    }

    std::optional<QString> get(const QString &account, Outcome *failure) override
    {
        const QByteArray acc = account.toUtf8();
        ErrorHolder e;
        gchar *secret =
            secret_password_lookup_sync(schema(), nullptr, &e.error, "service", m_service.constData(), "account", acc.constData(), nullptr);
        if (failure)
            *failure = e.result();
        if (!secret)
            return std::nullopt;
        const QByteArray bytes(secret);
        secret_password_free(secret);
        // libsecret hands out text secrets only when they are valid UTF-8.
        return QString::fromUtf8(bytes);
    }

    Outcome set(const QString &account, const QString &secret) override
    {
        const QByteArray acc = account.toUtf8();
        const QByteArray value = secret.toUtf8();
        const QByteArray label = "org.brisolt.Brisolt " + acc;
        ErrorHolder e;
        // Stores a new item or replaces the secret of the existing one in one
        // call, so a refused write leaves the old item as it was.
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr,
                                                       &e.error, "service", m_service.constData(), "account", acc.constData(), nullptr);
        if (!ok && !e.error)
            return {false, -1, QStringLiteral("the secret service refused the item")};
        return e.result();
    }

    Outcome remove(const QString &account) override
    {
        const QByteArray acc = account.toUtf8();
        ErrorHolder e;
        // False without an error means there was nothing to delete.
        secret_password_clear_sync(schema(), nullptr, &e.error, "service", m_service.constData(), "account", acc.constData(), nullptr);
        return e.result();
    }

private:
    QByteArray m_service;
};

} // namespace

std::unique_ptr<SecretStore> SecretStore::secretService(const QString &service)
{
    return std::make_unique<SecretServiceStore>(service);
}

} // namespace brisolt
