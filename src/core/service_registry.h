#pragma once

#include <QObject>

#include <memory>
#include <typeindex>
#include <unordered_map>

// The process-wide table of shared instances, one entry per type. Entries registered as
// permanent are never removed while the program runs, so every screen that looks a
// controller up gets the very same instance.
class ServiceRegistry {
public:
    // `register` is a reserved word in C++, hence the longer name. Stores the instance under
    // its type, takes ownership, and returns it.
    template <typename T>
    static T& registerInstance(std::unique_ptr<T> instance, bool permanent) {
        T& stored = *instance;
        put(std::type_index(typeid(T)),
            Entry{std::shared_ptr<void>(std::move(instance)), permanent});
        return stored;
    }

    // Looking up a type that was never registered is a programming error.
    template <typename T>
    static T& find() {
        return *static_cast<T*>(lookup(std::type_index(typeid(T)), typeid(T).name()));
    }

    template <typename T>
    static bool isRegistered() {
        return contains(std::type_index(typeid(T)));
    }

    template <typename T>
    static bool isPermanent() {
        return permanentFlag(std::type_index(typeid(T)));
    }

    // Drops every entry, permanent ones included: at shutdown, while the application object
    // still exists, and between test cases.
    static void clear();

private:
    struct Entry {
        std::shared_ptr<void> instance;
        bool permanent = false;
    };
    static void put(std::type_index type, Entry entry);
    static void* lookup(std::type_index type, const char* typeName);
    static bool contains(std::type_index type);
    static bool permanentFlag(std::type_index type);
    static std::unordered_map<std::type_index, Entry>& table();
};
