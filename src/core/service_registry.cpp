/*
 * Keeps one type-erased instance per C++ type in a function-local static map, which is created on
 * first use. put, lookup, contains and permanentFlag all key that map by std::type_index. Putting
 * over a permanent entry, or looking up a type that is absent, stops the program through qFatal.
 */
#include "core/service_registry.h"

#include <QtGlobal>

std::unordered_map<std::type_index, ServiceRegistry::Entry>& ServiceRegistry::table() {
    // A shared_ptr<void> made from a unique_ptr<T> keeps T's deleter, so clear() destroys each
    // instance as its real type.
    static std::unordered_map<std::type_index, Entry> entries;
    return entries;
}

void ServiceRegistry::put(std::type_index type, Entry entry) {
    auto& entries = table();
    const auto existing = entries.find(type);
    // Replacing a permanent entry would hand screens two different instances.
    if (existing != entries.end() && existing->second.permanent)
        qFatal("ServiceRegistry: a permanent instance of %s is already registered", type.name());
    entries[type] = std::move(entry);
}

void* ServiceRegistry::lookup(std::type_index type, const char* typeName) {
    const auto& entries = table();
    const auto found = entries.find(type);
    if (found == entries.end())
        qFatal("ServiceRegistry: %s was never registered", typeName);
    return found->second.instance.get();
}

bool ServiceRegistry::contains(std::type_index type) {
    return table().contains(type);
}

bool ServiceRegistry::permanentFlag(std::type_index type) {
    const auto found = table().find(type);
    return found != table().end() && found->second.permanent;
}

void ServiceRegistry::clear() {
    table().clear();
}
