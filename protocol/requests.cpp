#include "protocol/requests.h"

#include "protocol/address.h"

namespace quorrin::protocol {

namespace {

using Encoding = ServiceParameter::Encoding;

// An action's address: connected to at the service's root, built later.
RequestAddress actionAddress(std::function<QString()> build)
{
    return {serviceRoot(), std::move(build)};
}

RequestAddress accountRequest(const char* action, RequestValue code, RequestValue userName, RequestValue password)
{
    return actionAddress(
        [action, code = std::move(code), userName = std::move(userName), password = std::move(password)] {
            return serviceAddress(
                QLatin1String(action),
                {{"code", code()}, {"username", userName(), Encoding::UserName}, {"password", password()}});
        });
}

RequestAddress mailRequest(const char* action, RequestValue alipayAccount, RequestValue code)
{
    return actionAddress([action, alipayAccount = std::move(alipayAccount), code = std::move(code)] {
        return serviceAddress(QLatin1String(action), {{"mail", alipayAccount()}, {"code", code()}});
    });
}

}  // namespace

RequestAddress registerRequest(RequestValue code, RequestValue userName, RequestValue password)
{
    return accountRequest("reg", std::move(code), std::move(userName), std::move(password));
}

RequestAddress loginRequest(RequestValue code, RequestValue userName, RequestValue password)
{
    return accountRequest("login", std::move(code), std::move(userName), std::move(password));
}

RequestAddress lookupRequest(RequestValue itemAddress, RequestValue code)
{
    return actionAddress([itemAddress = std::move(itemAddress), code = std::move(code)] {
        return serviceAddress(QStringLiteral("getshopinfo"), {{"urlstr", itemAddress()}, {"code", code()}});
    });
}

RequestAddress purchasePageRequest(RequestValue code, std::function<qint32()> page)
{
    return actionAddress([code = std::move(code), page = std::move(page)] {
        return serviceAddress(QStringLiteral("getlist"), {{"code", code()}, {"page", QString::number(page())}});
    });
}

RequestAddress withdrawalsRequest(RequestValue code)
{
    return actionAddress([code = std::move(code)] {
        return serviceAddress(QStringLiteral("gettxlist"), {{"code", code()}});
    });
}

RequestAddress withdrawRequest(RequestValue alipayAccount, RequestValue code)
{
    return mailRequest("tixian", std::move(alipayAccount), std::move(code));
}

RequestAddress changeAccountRequest(RequestValue alipayAccount, RequestValue code)
{
    return mailRequest("editmail", std::move(alipayAccount), std::move(code));
}

}  // namespace quorrin::protocol
