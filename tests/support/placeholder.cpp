// Keeps the test support library non-empty before any fixture lands.
namespace ZynTestSupport { int placeholder = 0; }
