#pragma once

#include "account_store.h"
#include "token_registry.h"

#include <httplib.h>

// POST /auth/login/ with {"email": ..., "password": ...} as JSON.
//   200 {"token": {"access": ..., "refresh": ...}}   the credentials match an account
//   401 the address is unknown or the password wrong (the same answer for both)
//   400 the body is not a JSON object with "email" and "password" strings
//   413 the body is larger than any login needs
//   415 the body is not declared as application/json
class LoginEndpoint {
public:
    LoginEndpoint(const AccountStore& accounts, TokenRegistry& tokens);

    void handle(const httplib::Request& request, httplib::Response& response) const;

private:
    const AccountStore& m_accounts;
    TokenRegistry& m_tokens;
};
