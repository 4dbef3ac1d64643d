// implemented by the platform backend
