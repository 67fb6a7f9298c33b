var printStackTrace_impl = printStackTrace.implementation;
