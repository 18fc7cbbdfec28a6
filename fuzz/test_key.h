#pragma once

// A 2048-bit RSA key made once for the fuzz targets and their seeds (openssl genpkey): the
// .rqel seeds are sealed for it and the signature seeds are made with it, so that a target
// reaches the code behind the unwrap and the signature check. It protects nothing.
namespace kessvane::fuzz {

inline constexpr char TEST_PRIVATE_KEY_PEM[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIEogIBAAKCAQEAoKOPgP0x6/6G9/AhU1kwujer18J83ddnQ5SgRCBrKXoGXeYR\n"
    "ixj+FqtnCrzjxBxKobdv3n8o8lmXhUwYFy2b2SDpyzZEiGNt0V0OQ8G0HGzzahLo\n"
    "9zuvSVMmBWxNM9UZkoAWcFSK0dwt/drAOC3vVFV6a/h3FDjhfqHKAZiKus55U35s\n"
    "Smm5dkMm5XAGxgpjw+LMlBsBdU0kRtRdmEHiT6bAbbx8344PWs2Zi2VYOxlglfTu\n"
    "X58ca6J+vQzEJlJRPGS4fzKjuW663Fig5O2pve1K19eJhk4IQ7Wo8/3SvrV68OXY\n"
    "eguf1bakz7yPe6cgbWDaujndamd7KwrMt8qAWwIDAQABAoIBAAVUqCrab1FEU9JF\n"
    "sII4wxP+GPPCy0X8ie64ledTQOGFeesC+xenyRBgUiRArgZDmHs5We42P6bOYxrU\n"
    "GNCPSoBJrIVHB1f6hLOeToTgS38BMCqxXSdaXny+bgdfPeI3piH+1VlkIZ8vmui1\n"
    "Q6YZnO5dgv+zC31eTdokuefHpulM0NHlMMKxTBaAiwUl0bGrY13b8aGZsCHbu3cJ\n"
    "1rpMU1jtrRZ9m/cvxSHdwJKVYkP8b7dzhoLLGtf8abdYpCeGLBTKz7oLXOzSYHHW\n"
    "H058o3rhKVSesPXHfoaaOpRI83KU866zr7AZ+dvham/dCEVm5org7ucEegLEQFvl\n"
    "to1rYaECgYEA4l+WMvIXVm8cAUIw+W3Lust2lvhYSjQ/JvQv1WpAxQwK2bjmn4YN\n"
    "swdunOoX0YQYWehl4zH6TvO8L8cnQE2Ba5cg6oqPzVAZljvuebawCOHA9dw4f8nl\n"
    "LfIfNiJHAvfjrfmX9FeydEzSgci+aPDh7JYMTBy+GrHZYiVb5NJeDSkCgYEAtamb\n"
    "KcYR1fxL1dF6nAZUwxjN1D5gn2NxRt9p/Gp6fli5R7p/aQz5AF1j4QvERK6WXfB2\n"
    "F9qJiUFeaOKw4swoqZfVtM5GY+Emwbk1bL9Qv6nDlzW4p45Oo0PkMAohQTY44p5j\n"
    "aPw/y8f52kWhhNlPo2k2rxwGumG/N0e8FW9jzeMCgYAFUqQQfJrJ4IDzEqBeLRO+\n"
    "R6x5Lku9Ku9VNiatyPrO51KV/gAGPjuyOvmB3QtEVOvRqWJD7lfpZVfGc9NbcrcZ\n"
    "VYtjmHB7Lmf7nVslJ4OKIezMmyoE7zVhWDEdr76ltjh3Tcgh6bH7hBbrEFJR22Ak\n"
    "lP6jB4X80LPA2AoKHlwxyQKBgF2G5bC7HgGqdCywPczIYalUQtwsBTjqTK6tZXak\n"
    "J06XRUTNmr0uBaCPdFWv5itqK1ZP76zWQYsd0Yp0c5dAfwrZdhgxPwI7L+X7Aats\n"
    "UBltQJq/+MKjPI9H69pjzL0zOlRKMWoivIGhAlzDDqZD74F1MMc0ya35lyXR097B\n"
    "S4P7AoGASqpRGnBQzxj8cZL5Lmfz9DHiz84IdQvJ0NEZ+TSsKkK1Q1AF82CZpl0u\n"
    "RMqh1DvMYBNkBfpSWWSQ7A3ebHSdYvqrX1zxaZzGyj06rIiXpLLuJN18z+hXYxV+\n"
    "zGAoXYMf9d82PmJAWWXamg9H9ZpR8Sel35rYtzTwZnGVUpz+FXY=\n"
    "-----END RSA PRIVATE KEY-----\n";

}  // namespace kessvane::fuzz
