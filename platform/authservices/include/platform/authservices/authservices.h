// The authentication services stand-in: Sign in with Apple over the device's
// Apple ID account. One header for all of it.
#pragma once

#include <platform/authservices/apple_id.h>
#include <platform/authservices/apple_id_account.h>
#include <platform/authservices/authorization.h>
#include <platform/authservices/authorization_controller.h>
#include <platform/authservices/authorization_test_session.h>
#include <platform/authservices/identity_token.h>
