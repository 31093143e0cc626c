/*
 * Carries two texts and two numbers from a throw to its handler, which can also catch it as a
 * plain std::exception.
 */
#pragma once
// Error object thrown by the scan-beam boolean engine and its containers.

#include <cstdint>
#include <stdexcept>
#include <string>

class Bool_Engine_Error : public std::exception
{
public:
    Bool_Engine_Error(std::string message, std::string header, int32_t code, int32_t degree)
        : m_message(std::move(message)), m_header(std::move(header)), m_code(code), m_degree(degree)
    {
    }

    const std::string& GetErrorMessage() const { return m_message; }
    const std::string& GetHeaderMessage() const { return m_header; }
    int32_t GetErrorCode() const { return m_code; }
    int32_t GetErrorDegree() const { return m_degree; }

    // Points into m_message, so the pointer is valid only while this object lives; header, code
    // and degree are left out.
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
    std::string m_header;
    int32_t m_code;
    int32_t m_degree;
};
