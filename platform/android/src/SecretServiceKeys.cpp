/*
 * Stores, finds and removes text keys in the desktop's Secret Service, and probes whether that
 * service can be reached. The calls are synchronous, so each public operation puts a Deadline on
 * its stack and passes that object's cancellable to GLib or libsecret. An expired limit therefore
 * comes back as an ordinary GError, which turns into false or Outcome::Failed. Items are addressed
 * by the scope and alias pair under one schema, which lookup, store and removal must share to
 * reach the same item.
 */
#include "SecretServiceKeys.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace brennix::android::secretservice {
namespace {

// With SECRET_SCHEMA_NONE libsecret matches the schema name as well as the attributes, so renaming
// the schema or an attribute would leave keys already stored unfindable. The entry with a null
// name ends the attribute list.
const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.brennix.Controller.Key",
      SECRET_SCHEMA_NONE,
      {
          {"keystore", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"alias", SECRET_SCHEMA_ATTRIBUTE_STRING},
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
  return &schema;
}

// Cancels the operation when its time is up: a bus or service that accepts the
// call and never answers must not hold the caller. Joined on destruction.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    // Started in the constructor body, when mutex_, wake_ and done_ already exist for the thread
    // to use.
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // The predicate is checked before waiting, so an operation that finishes before this thread
      // gets here is not missed. A false result means the limit passed with done_ still unset.
      if (!wake_.wait_for(lock, limit, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    // The watcher may still be cancelling, so it must end before the reference to cancellable_ is
    // dropped.
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;
};

// Zero and negative limits become 1, because GDBus reads a timeout of -1 as its own default rather
// than as no time left.
int Milliseconds(std::chrono::milliseconds limit) { return static_cast<int>(std::max<long long>(1, limit.count())); }

// Serves two bus methods with different shapes: NameHasOwner takes the name and replies with one
// boolean, while any other method is called without arguments and must reply with a string array
// to search. A failed call counts as not found.
bool BusHasName(GDBusConnection* bus, const char* method, const char* name, std::chrono::milliseconds limit,
                GCancellable* cancellable) {
  const bool owner = std::strcmp(method, "NameHasOwner") == 0;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      owner ? g_variant_new("(s)", name) : nullptr, owner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, Milliseconds(limit), cancellable, &error);
  if (!reply) {
    g_error_free(error);
    return false;
  }
  bool found = false;
  if (owner) {
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    found = has != FALSE;
  } else {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* each = nullptr;
    // The "&s" format lends a pointer into the reply instead of copying, so the strings are not
    // freed here and reply must outlive the loop.
    while (g_variant_iter_next(names, "&s", &each)) {
      if (std::strcmp(each, name) == 0) found = true;
    }
    g_variant_iter_free(names);
  }
  g_variant_unref(reply);
  return found;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards.
Outcome FromError(GError* error) {
  if (!error) return Outcome::Done;
  g_error_free(error);
  return Outcome::Failed;
}

}  // namespace

bool Available(std::chrono::milliseconds limit) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  // One deadline spans the connection and both queries, so the second query gets only the time the
  // earlier steps left.
  Deadline deadline(limit);
  GError* error = nullptr;
  // A private connection: the probe leaves the process's shared bus alone.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, deadline.get(), &error);
  if (!bus) {
    g_error_free(error);
    return false;
  }
  const char* service = "org.freedesktop.secrets";
  const bool found = BusHasName(bus, "NameHasOwner", service, limit, deadline.get()) ||
                     BusHasName(bus, "ListActivatableNames", service, limit, deadline.get());
  // The close gets no cancellable, so it is still attempted after the deadline has fired.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return found;
}

Lookup Find(const std::string& scope, const std::string& alias, std::chrono::milliseconds limit) {
  Deadline deadline(limit);
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(Schema(), deadline.get(), &error, "keystore", scope.c_str(), "alias",
                                             alias.c_str(), nullptr);
  Lookup result;
  // Checked before the null test: a failed lookup also returns null, and would otherwise be
  // reported as Missing.
  if (error) {
    result.outcome = FromError(error);
    if (value) secret_password_free(value);
    return result;
  }
  // Null without an error means no item matched. A stored empty string is not null and comes back
  // as Done with an empty value.
  if (!value) {
    result.outcome = Outcome::Missing;
    return result;
  }
  result.outcome = Outcome::Done;
  result.value = value;
  secret_password_free(value);  // wipes the copy libsecret made
  return result;
}

// Storing again under the same scope and alias replaces the earlier item. The label is only for
// display, and lookups do not use it.
Outcome Store(const std::string& scope, const std::string& alias, const std::string& value,
              std::chrono::milliseconds limit) {
  Deadline deadline(limit);
  GError* error = nullptr;
  const std::string label = "Brennix Controller key " + alias;
  const gboolean stored =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), deadline.get(),
                                 &error, "keystore", scope.c_str(), "alias", alias.c_str(), nullptr);
  if (error) return FromError(error);
  return stored ? Outcome::Done : Outcome::Failed;
}

Outcome Remove(const std::string& scope, const std::string& alias, std::chrono::milliseconds limit) {
  Deadline deadline(limit);
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(Schema(), deadline.get(), &error, "keystore", scope.c_str(),
                                                      "alias", alias.c_str(), nullptr);
  if (error) return FromError(error);
  // A false result without an error means nothing matched, so removing the same key twice gives
  // Done and then Missing.
  return removed ? Outcome::Done : Outcome::Missing;
}

}  // namespace brennix::android::secretservice
