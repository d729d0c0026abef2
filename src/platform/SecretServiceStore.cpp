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

// A keyring whose unlock prompt was dismissed: the service answers, the
// item stays out of reach. libsecret says so only for writes (the daemon
// refuses to create an item in a locked collection); a read or a delete of a
// locked item just finds nothing, which lockedItemRemains() tells apart.
SecretStore::Outcome notUnlocked()
{
    return {false, SECRET_ERROR_IS_LOCKED, QStringLiteral("the keyring was not unlocked"), true};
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
        // A prompt ended by the user leaves the keyring locked as well.
        const bool locked = (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
            || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        return {false, error->code, QString::fromUtf8(error->message), locked};
    }
};

class SecretServiceStore : public SecretStore {
public:
    SecretServiceStore(const QString &service, const QString &collection)
        : m_service(service.toUtf8())
        , m_collection(collection.isEmpty() ? QByteArray(SECRET_COLLECTION_DEFAULT) : collection.toUtf8())
    {
    }

    std::optional<QString> get(const QString &account, Outcome *failure) override
    {
        const QByteArray acc = account.toUtf8();
        ErrorHolder e;
        gchar *secret =
            secret_password_lookup_sync(schema(), nullptr, &e.error, "service", m_service.constData(), "account", acc.constData(), nullptr);
        if (failure)
            *failure = !secret && !e.error && lockedItemRemains(acc) ? notUnlocked() : e.result();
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
        const gboolean ok = secret_password_store_sync(schema(), m_collection.constData(), label.constData(), value.constData(), nullptr,
                                                       &e.error, "service", m_service.constData(), "account", acc.constData(), nullptr);
        if (!ok && !e.error)
            return {false, -1, QStringLiteral("the secret service refused the item")};
        Outcome outcome = e.result();
        // Without a keyring to write into, the service asks the user to create
        // one; a dismissed prompt comes back as whatever libsecret tried next
        // (an item made at a path that does not exist). What tells it is that
        // there is still no keyring.
        if (!outcome.ok && !outcome.notUnlocked && keyringMissing())
            outcome.notCreated = true;
        return outcome;
    }

    Outcome remove(const QString &account) override
    {
        const QByteArray acc = account.toUtf8();
        ErrorHolder e;
        // False without an error means nothing was deleted: there was none,
        // or it is in a keyring that stayed locked.
        const gboolean deleted =
            secret_password_clear_sync(schema(), nullptr, &e.error, "service", m_service.constData(), "account", acc.constData(), nullptr);
        if (!deleted && !e.error && lockedItemRemains(acc))
            return notUnlocked();
        return e.result();
    }

private:
    // Whether the item is there after a call that should have read or
    // deleted it found none: then it sits in a locked keyring. Searching
    // without unlocking asks the user nothing.
    bool lockedItemRemains(const QByteArray &account) const
    {
        GHashTable *attributes =
            secret_attributes_build(schema(), "service", m_service.constData(), "account", account.constData(), nullptr);
        GError *error = nullptr;
        GList *items = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(attributes);
        const bool found = items != nullptr;
        g_list_free_full(items, g_object_unref);
        if (error)
            g_error_free(error);
        return found;
    }

    // Whether the keyring new items go into does not exist, asked without
    // creating or unlocking anything. False when the service cannot say.
    bool keyringMissing() const
    {
        if (m_collection.startsWith('/'))
            return false;
        GError *error = nullptr;
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            g_error_free(error);
            return false;
        }
        SecretCollection *collection =
            secret_collection_for_alias_sync(service, m_collection.constData(), SECRET_COLLECTION_NONE, nullptr, &error);
        g_object_unref(service);
        const bool missing = !collection && !error;
        if (collection)
            g_object_unref(collection);
        if (error)
            g_error_free(error);
        return missing;
    }

    QByteArray m_service;
    QByteArray m_collection;
};

} // namespace

std::unique_ptr<SecretStore> SecretStore::secretService(const QString &service, const QString &collection)
{
    return std::make_unique<SecretServiceStore>(service, collection);
}

} // namespace brisolt
